/*
 * Turns raw header lines into the status and headers of one HTTP answer, parses the numbers found
 * in them, and inflates gzip data. Lines arrive through addLine, where each status line wipes what
 * came before, so after a redirect or a proxy challenge only the latest answer remains. Both
 * inflate functions drive the same GzipInflater and act on its result of 1, 0 or -1; a stream that
 * stops early makes them return false.
 */
#include "download/engine/HttpAnswer.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <vector>

#include "platform/FdIO.h"
#include "utils/logging/LogTargetDefaultUtils.h"

bool HttpAnswer::NoCase::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

}  // namespace

void HttpAnswer::reset() {
    status_ = 0;
    complete_ = false;
    headers_.clear();
}

void HttpAnswer::addLine(const std::string& raw) {
    const std::string line = trim(raw);
    // Tested on the raw line, so a status line counts only with "HTTP/" at its very start. The
    // reset keeps, for example, a redirect's Location from being read as a header of the final
    // answer.
    if (raw.compare(0, 5, "HTTP/") == 0) {
        reset();
        // "HTTP/1.1 206 Partial Content": three digits after the first blank.
        const size_t sp = raw.find(' ');
        uint32_t code = 0;
        // Needs the blank and three more characters. In "HTTP/1.1 206" the blank is at 8 and the
        // size is 12, so positions 9 to 11 are read and code grows 2, 20, 206.
        if (sp != std::string::npos && raw.size() >= sp + 4) {
            bool ok = true;
            for (size_t i = sp + 1; i < sp + 4; ++i) {
                if (!std::isdigit(static_cast<unsigned char>(raw[i]))) ok = false;
                else code = code * 10 + static_cast<uint32_t>(raw[i] - '0');
            }
            // A malformed code becomes 0, the same as having read no status line.
            if (!ok) code = 0;
        }
        status_ = code;
        return;
    }
    if (line.empty()) {
        if (status_ != 0) complete_ = true;
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return;
    const std::string name = trim(line.substr(0, colon));
    const std::string value = trim(line.substr(colon + 1));
    if (name.empty()) return;
    // emplace leaves an existing entry alone, which is what makes the first value win; assigning
    // through operator[] would let a later duplicate replace it.
    headers_.emplace(name, value);
}

std::string HttpAnswer::header(const std::string& name) const {
    auto it = headers_.find(name);
    return it == headers_.end() ? "" : it->second;
}

bool HttpAnswer::parseDecimal(const std::string& text, uint64_t& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    uint64_t v = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Nineteen nines still fit in 64 bits, while twenty digits may not, so this limit rules
        // out overflow. Leading zeros count as digits too.
        if (++digits > 19) return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (digits == 0 || i != text.size()) return false;
    value = v;
    return true;
}

bool HttpAnswer::parseContentRange(const std::string& text, uint64_t& first, uint64_t& last) {
    const std::string t = trim(text);
    if (t.size() < 6 || strncasecmp(t.c_str(), "bytes ", 6) != 0) return false;
    const std::string rest = trim(t.substr(6));
    const size_t dash = rest.find('-');
    const size_t slash = rest.find('/');
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) return false;
    uint64_t a = 0, b = 0, total = 0;
    if (!parseDecimal(rest.substr(0, dash), a) || !parseDecimal(rest.substr(dash + 1, slash - dash - 1), b)) {
        return false;
    }
    const std::string totalText = rest.substr(slash + 1);
    // The last byte is an index, so it must lie below the total: "0-499/500" passes and
    // "0-499/499" does not.
    if (totalText != "*" && (!parseDecimal(totalText, total) || b >= total)) return false;
    if (b < a) return false;
    first = a;
    last = b;
    return true;
}

namespace {

// Feeds bytes to an inflater; sink receives the output. 1 the stream ended
// exactly at the end of the input, 0 more input wanted, -1 broken.
class GzipInflater {
public:
    // Adding 16 to the window bits makes zlib accept only a gzip header and trailer.
    GzipInflater() { ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
    ~GzipInflater() {
        if (ok_) inflateEnd(&z_);
    }
    template <typename Sink>
    int feed(const uint8_t* data, size_t size, Sink&& sink) {
        if (!ok_) return -1;
        if (ended_) return size == 0 ? 1 : -1;  // bytes after the stream
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        do {
            uint8_t out[65536];
            z_.next_out = out;
            z_.avail_out = sizeof out;
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return -1;
            const size_t produced = sizeof out - z_.avail_out;
            if (produced && !sink(out, produced)) return -1;
            if (rc == Z_STREAM_END) {
                ended_ = true;
                return z_.avail_in == 0 ? 1 : -1;
            }
            // Z_BUF_ERROR without output means that inflate can't go on without more input. It is
            // no failure; the next feed continues from here.
            if (rc == Z_BUF_ERROR && produced == 0) break;
        } while (z_.avail_in > 0 || z_.avail_out == 0);
        return 0;
    }
    bool ended() const { return ended_; }

private:
    z_stream z_{};
    bool ok_ = false;
    bool ended_ = false;
};

}  // namespace

bool dleInflateGzipBytes(const uint8_t* data, size_t size, std::string& out) {
    GzipInflater inflater;
    std::string result;
    // Input is fed in pieces of at most 1 MiB so that uInt never truncates.
    size_t offset = 0;
    int rc = 0;
    do {
        const size_t piece = std::min<size_t>(size - offset, 1u << 20);
        rc = inflater.feed(data + offset, piece, [&](const uint8_t* p, size_t n) {
            result.append(reinterpret_cast<const char*>(p), n);
            return true;
        });
        offset += piece;
    } while (rc == 0 && offset < size);
    if (rc != 1) return false;
    out.swap(result);
    return true;
}

bool dleInflateGzipFile(const std::string& in, const std::string& out, uint64_t maxBytes, uint64_t* inflated) {
    platform::OwnedFd src(ambrel::openPlainFile(in, O_RDONLY));
    if (src.get() < 0) return false;
    std::string folder = ".", name = out;
    const size_t slash = out.rfind('/');
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : out.substr(0, slash);
        name = out.substr(slash + 1);
    }
    // The folder stays open so that creating the file and removing it after a failure act on the
    // same directory, even if its path is renamed meanwhile.
    platform::OwnedFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return false;
    // Never over an existing name, never through a link.
    platform::OwnedFd dst(openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (dst.get() < 0) return false;
    GzipInflater inflater;
    std::vector<uint8_t> buffer(1u << 20);
    int rc = 0;
    bool ok = true;
    uint64_t written = 0;
    for (;;) {
        const ssize_t n = read(src.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        rc = inflater.feed(buffer.data(), static_cast<size_t>(n), [&](const uint8_t* p, size_t size) {
            // written never exceeds maxBytes, so this subtraction can't wrap, whereas written +
            // size could when maxBytes is UINT64_MAX.
            if (size > maxBytes - written) return false;
            written += size;
            return platform::WriteAll(dst.get(), p, size);
        });
        if (rc < 0) {
            ok = false;
            break;
        }
    }
    // A truncated or empty input ends the loop with no error, and only ended() tells it from a
    // whole stream. fsync brings out write errors that the system would otherwise report after
    // success was returned.
    ok = ok && inflater.ended() && fsync(dst.get()) == 0;
    if (!ok) unlinkat(dir.get(), name.c_str(), 0);
    if (inflated) *inflated = ok ? written : 0;
    return ok;
}

#include "utils/StringUtils.h"

#include <sys/random.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "utils/LibraryLog.h"
#include "utils/logging/Logger.h"

namespace {

// Leading decimal number (blanks, optional sign, digits), saturated to the
// type's range instead of overflowing.
template <typename T>
T leadingDecimal(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > limit) {
            value = limit;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            }
            break;
        }
    }
    if (negative && value > 0) return static_cast<T>(-static_cast<long long>(value - 1) - 1);
    return static_cast<T>(value);
}

// GNU and XSI strerror_r differ in their result type.
[[maybe_unused]] const char* errorText(int result, const char* buffer) { return result == 0 ? buffer : "Unknown error"; }
[[maybe_unused]] const char* errorText(const char* result, const char*) { return result; }

bool isValidUtf8(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
        static const unsigned minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void logBase64(void* logger, const char* message) {
    AMBRELUtils::LibLog(static_cast<ambrel::Logger*>(logger), 40, "StringUtils", "%s", message);
}

// Decodes the text up to its zero byte; false for a short last group or
// misplaced padding.
bool decodeBase64(const char* text, std::string& out) {
    std::string bytes;
    int group[4];
    bool pad[4];
    int taken = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if (c != '+' && (c < 47 || c > 122)) continue;
        int value = 0;
        bool isPad = false;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '=') {
            isPad = true;
        }  // any other character of the range counts as 0
        group[taken] = value;
        pad[taken] = isPad;
        if (++taken < 4) continue;
        taken = 0;
        if (pad[0] || pad[1]) return false;
        if (pad[2] && !pad[3]) return false;
        const unsigned triple = (static_cast<unsigned>(group[0]) << 18) | (static_cast<unsigned>(group[1]) << 12) |
                                (static_cast<unsigned>(group[2]) << 6) | static_cast<unsigned>(group[3]);
        bytes.push_back(static_cast<char>((triple >> 16) & 0xFF));
        if (!pad[2]) bytes.push_back(static_cast<char>((triple >> 8) & 0xFF));
        if (!pad[3]) bytes.push_back(static_cast<char>(triple & 0xFF));
    }
    if (taken != 0) return false;
    out.swap(bytes);
    return true;
}

}  // namespace

bool StringUtils::NativeToUTF8(const std::string& in, std::string& out) {
    out = in;
    return true;
}

bool StringUtils::UTF8ToNative(const std::string& in, std::string& out) {
    out = in;
    return true;
}

bool StringUtils::UTF8ToNative(const char* text, std::string& out, void*) {
    out = text ? text : "";
    return true;
}

std::string StringUtils::NativeToUTF8(const std::string& in, void*) { return in; }

std::string StringUtils::UTF8ToNative(const std::string& in, void*) { return in; }

bool StringUtils::IntToNativeString(int value, std::string& out, void*) {
    out = std::to_string(value);
    return true;
}

std::string StringUtils::IntToNativeString(int value) { return std::to_string(value); }

std::string StringUtils::IntToUTF8(int value) { return std::to_string(value); }

bool StringUtils::LongToNativeString(long long value, std::string& out) {
    out = std::to_string(value);
    return true;
}

bool StringUtils::DoubleToNativeString(double value, std::string& out) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%f", value);
    out = buffer;
    return true;
}

bool StringUtils::PtrToNativeStr(const void* pointer, std::string& out, void*) {
    char buffer[128];
    snprintf(buffer, sizeof buffer, "%p", pointer);
    out = buffer;
    return true;
}

int StringUtils::NativeStringToInt(const std::string& text, void*) { return leadingDecimal<int>(text); }

int StringUtils::UTF8ToInt(const std::string& text, void*) { return leadingDecimal<int>(text); }

long long StringUtils::UTF8ToLong(const std::string& text, void*) { return leadingDecimal<long long>(text); }

long long StringUtils::NativeStringToLong(const std::string& text) {
    if (text.empty()) return 0;
    std::istringstream stream(text);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) stream >> std::hex;
    long long value = 0;
    stream >> value;
    return value;
}

bool StringUtils::GUIDString(std::string& out) {
    unsigned char bytes[16];
    // One system call; a random_device costs more than the rest of a session.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        try {
            std::random_device device;
            for (size_t i = 0; i < sizeof bytes; i += 4) {
                const unsigned int r = device();
                for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(r >> (8 * k));
            }
        } catch (...) {
            return false;
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
             bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
             bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    out = text;
    return true;
}

std::string StringUtils::GetLastErrorString(int errorNumber) {
    if (errorNumber == -1) errorNumber = errno;
    char buffer[256] = {0};
    const char* text = errorText(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
    return "Error " + std::to_string(errorNumber) + " " + text;
}

void StringUtils::Replace(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;  // nothing to find; avoids an endless loop
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

int StringUtils::SplitStrings(std::vector<std::string>& out, const std::string& text, const std::string& delimiter) {
    out.clear();
    if (text.empty()) return 0;
    if (delimiter.empty()) {
        out.push_back(text);
        return 1;
    }
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(delimiter, start);
        if (pos == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, pos - start));
        start = pos + delimiter.size();
    }
    return static_cast<int>(out.size());
}

std::vector<std::string> StringUtils::SplitStrings(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> out;
    SplitStrings(out, text, delimiter);
    return out;
}

std::string StringUtils::CombineStrings(const std::vector<std::string>& items, const std::string& delimiter) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += delimiter;
        out += items[i];
    }
    return out;
}

void StringUtils::CombineStrings(std::string& out, const std::vector<std::string>& items,
                                 const std::string& delimiter) {
    out = CombineStrings(items, delimiter);
}

std::string StringUtils::ToLower(const std::string& text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string StringUtils::ToUpper(const std::string& text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool StringUtils::GunzipString(const std::string& in, std::string& out, size_t limit) {
    if (in.empty()) {
        out.clear();
        return true;
    }
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return false;

    // One byte of room past the limit tells a stream that would pass it.
    const size_t room = limit < SIZE_MAX ? limit + 1 : SIZE_MAX;
    const size_t growth = in.size() / 2 + 1;
    std::string buffer(std::min(in.size(), room), '\0');
    size_t produced = 0;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    int status = Z_OK;
    while (status == Z_OK) {
        if (produced >= buffer.size()) {
            if (buffer.size() >= room) break;
            // Grows at least by doubling: a small stream may inflate a thousandfold.
            const size_t more = std::max(growth, buffer.size());
            buffer.resize(room - buffer.size() > more ? buffer.size() + more : room);
        }
        const uInt given = static_cast<uInt>(std::min<size_t>(buffer.size() - produced, UINT_MAX));
        stream.next_out = reinterpret_cast<Bytef*>(&buffer[produced]);
        stream.avail_out = given;
        status = inflate(&stream, Z_SYNC_FLUSH);
        produced += given - stream.avail_out;
    }
    const bool released = inflateEnd(&stream) == Z_OK;
    // Only a complete stream is a result: a truncated or damaged body must
    // not pass for the whole answer.
    if (!released || status != Z_STREAM_END || produced > limit) return false;
    buffer.resize(produced);
    out.swap(buffer);
    return true;
}

bool StringUtils::DecodeBase64Data(const char* text, int length, std::string& out, void* logger) {
    if (!text || length == 0) {
        logBase64(logger, "Invalid arguments to utilDecodeBase64Data.");
        return false;
    }
    std::string bytes;
    if (!decodeBase64(text, bytes)) {
        logBase64(logger, "Failed to decode from base 64.");
        return false;
    }
    out.swap(bytes);
    return true;
}

bool StringUtils::DecodeBase64Data(const char* text, int length, unsigned char** buffer, int& size, void* logger) {
    std::string bytes;
    if (!DecodeBase64Data(text, length, bytes, logger)) return false;
    size = static_cast<int>(bytes.size());
    if (buffer && size >= 1) {
        *buffer = new unsigned char[bytes.size()];
        std::memcpy(*buffer, bytes.data(), bytes.size());
    }
    return true;
}

bool StringUtils::EncodeBase64Data(const std::string& bytes, std::string& out) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        unsigned triple = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (n > 1) triple |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (n > 2) triple |= static_cast<unsigned char>(bytes[i + 2]);
        text.push_back(kAlphabet[(triple >> 18) & 0x3F]);
        text.push_back(kAlphabet[(triple >> 12) & 0x3F]);
        text.push_back(n > 1 ? kAlphabet[(triple >> 6) & 0x3F] : '=');
        text.push_back(n > 2 ? kAlphabet[triple & 0x3F] : '=');
    }
    out.swap(text);
    return true;
}

bool StringUtils::IsValidUTF8(const std::string& text) { return isValidUtf8(text); }

bool StringUtils::GetURLEncodedString(std::string& text) {
    if (!isValidUtf8(text)) return false;
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || (c != 0 && std::strchr("-_.!~*'()", c))) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
    text.swap(out);
    return true;
}

bool StringUtils::GetURLEncodedString(const std::string& in, std::string& out) {
    std::string text(in);
    if (!GetURLEncodedString(text)) return false;
    out.swap(text);
    return true;
}

bool StringUtils::GetURLDecodedString(std::string& text) {
    if (text.empty()) return true;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>((hi << 4) | lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    if (!isValidUtf8(out)) return false;
    text.swap(out);
    return true;
}

bool StringUtils::GetURLQueryParamsList(const std::string& url, std::map<std::string, std::string>& params) {
    if (url.empty()) return false;
    const size_t question = url.find('?');
    if (question == std::string::npos) return true;
    std::vector<std::string> pieces;
    SplitStrings(pieces, url.substr(question + 1), "&");
    for (const std::string& piece : pieces) {
        std::vector<std::string> parts;
        if (SplitStrings(parts, piece, "=") >= 2) params[parts[0]] = parts[1];
    }
    return true;
}

bool StringUtils::GetPackageVersionFromPackageVersionString(const std::string& text, PackageVersion& version) {
    std::vector<std::string> pieces;
    SplitStrings(pieces, text, ".");
    for (size_t i = 0; i < pieces.size() && i < 5; ++i) version.fields[i] = NativeStringToInt(pieces[i]);
    return true;
}

bool StringUtils::GetPackageVersionStringFromPackageVersion(const PackageVersion& version, std::string& text) {
    text.clear();
    for (int i = 0; i < 5; ++i) {
        if (i) text += ".";
        text += std::to_string(version.fields[i]);
    }
    return true;
}

int StringUtils::ComparePackageVersion(const PackageVersion& a, const PackageVersion& b) {
    for (int i = 0; i < 5; ++i) {
        if (a.fields[i] < b.fields[i]) return -1;
        if (a.fields[i] > b.fields[i]) return 1;
    }
    return 0;
}

int StringUtils::CompareNumericalVersionStrings(const std::string& a, const std::string& b) {
    const std::vector<long long> left = GetVersionAsArray(a);
    const std::vector<long long> right = GetVersionAsArray(b);
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (left[i] < right[i]) return -1;
        if (left[i] > right[i]) return 1;
    }
    if (left.size() < right.size()) return -1;
    if (left.size() > right.size()) return 1;
    return 0;
}

std::vector<long long> GetVersionAsArray(const std::string& text) {
    std::vector<long long> out;
    if (text.empty()) return out;
    for (const std::string& piece : StringUtils::SplitStrings(text, ".")) out.push_back(StringUtils::NativeStringToLong(piece));
    return out;
}

// Download engine: the resume file a multi-stream download left beside its
// data (magic, one 21-byte record per segment, the "<headers>" block of the
// remote file), the header lines of a server's answer with the numbers read
// from them, and a gzip body.
// Entry points: ZEBDFileManager (init, validateZEBDFile, readHeaders,
// getBytesDownloadedForSegment, then writeHeaders into a fresh file to read
// the block back), HttpAnswer::addLine, header, parseDecimal and
// parseContentRange, dleInflateGzipBytes and dleInflateGzipFile;
// dleUtilities::getInt64FromString and getInt32FromString, and
// DLEPreference::validateAndSetServerPath with the text as an address's port.
// Input: [mode byte] then, by mode % 4: 0 the resume file; 1 the header
// lines ("\n" ends each); 2 the gzip stream; 3 [length byte] and a number text.
// Checks: the engine's log and every file written stay in the scratch
// folder; headers without the block's markers come back unchanged; a
// content range never ends before it starts; both inflations agree, and a
// failed one leaves no output; the number readers agree with a plain
// reference (the 64-bit one true exactly when the first length characters
// are digits and the value fits, the 32-bit one clamping), and a port is
// taken exactly when it is a number from 1 to 65535.

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "download/engine/DLEPreference.h"
#include "download/engine/HttpAnswer.h"
#include "download/engine/dleUtilities.h"
#include "download/engine/ZEBDFileManager.h"
#include "fuzz/support/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

bool plain(const std::string& text) {
    for (const char* marker : {"<headers>", "</headers>", "@START@", "@END@", "{|}"})
        if (text.find(marker) != std::string::npos) return false;
    return text.find('\0') == std::string::npos;
}

void resumeFile(const uint8_t* data, size_t size) {
    const std::string path = lffuzz::WriteScratchFile("file.zebd", data, size);
    ZEBDFileManager zebd;
    LF_FUZZ_CHECK(zebd.init(path));
    zebd.validateZEBDFile();
    std::map<std::string, std::string> headers;
    const bool read = zebd.readHeaders(headers);
    // Every record the file could hold, and one past its end.
    for (uint64_t i = 0; ZEBDFileManager::recordOffset(i) <= size; ++i) {
        uint64_t bytes = 0;
        if (!zebd.getBytesDownloadedForSegment(i, bytes)) break;
        const size_t at = ZEBDFileManager::recordOffset(i);
        const size_t length = std::min<size_t>(ZEBDFileManager::kRecordLength, size - at);
        if (length == ZEBDFileManager::kRecordLength)
            LF_FUZZ_CHECK(bytes == ZEBDFileManager::parseRecord(reinterpret_cast<const char*>(data) + at, length));
    }
    zebd.close();
    if (!read) return;

    // What was read, written again as a session does, reads back the same.
    bool roundTrips = true;
    for (const auto& [name, value] : headers) roundTrips = roundTrips && plain(name) && plain(value);
    const std::string again = lffuzz::ScratchFolder() + "/again.zebd";
    std::error_code ec;
    fs::remove(again, ec);
    lffuzz::WriteFileAt(again, "");
    ZEBDFileManager fresh;
    LF_FUZZ_CHECK(fresh.init(again));
    LF_FUZZ_CHECK(fresh.writeZEBDMetaInfoString());
    LF_FUZZ_CHECK(fresh.writeHeaders(headers, 2));
    LF_FUZZ_CHECK(fresh.validateZEBDFile());
    std::map<std::string, std::string> back;
    LF_FUZZ_CHECK(fresh.readHeaders(back));
    if (roundTrips) LF_FUZZ_CHECK(back == headers);
    LF_FUZZ_CHECK(fresh.deleteZEBDFile());
}

void answerHead(const uint8_t* data, size_t size) {
    const char* p = reinterpret_cast<const char*>(data);
    HttpAnswer answer;
    for (size_t at = 0; at < size;) {
        size_t end = at;
        while (end < size && p[end] != '\n') ++end;
        if (end < size) ++end;
        answer.addLine(std::string(p + at, end - at));
        at = end;
    }
    LF_FUZZ_CHECK(answer.status() <= 999);
    for (const auto& [name, value] : answer.headers()) {
        LF_FUZZ_CHECK(!name.empty());
        LF_FUZZ_CHECK(answer.header(name) == value);
        uint64_t number = 0, first = 0, last = 0;
        HttpAnswer::parseDecimal(value, number);
        if (HttpAnswer::parseContentRange(value, first, last)) LF_FUZZ_CHECK(first <= last);
    }
    uint64_t number = 0, first = 0, last = 0;
    const std::string whole(p, size);
    if (HttpAnswer::parseContentRange(whole, first, last)) LF_FUZZ_CHECK(first <= last);
    HttpAnswer::parseDecimal(whole, number);
}

void gzipBody(const uint8_t* data, size_t size) {
    std::string inMemory = "kept";
    const bool memoryOk = dleInflateGzipBytes(data, size, inMemory);
    if (!memoryOk) LF_FUZZ_CHECK(inMemory == "kept");

    const std::string in = lffuzz::WriteScratchFile("body.gz", data, size);
    const std::string out = lffuzz::ScratchFolder() + "/body";
    std::error_code ec;
    fs::remove(out, ec);
    const bool fileOk = dleInflateGzipFile(in, out);
    LF_FUZZ_CHECK(fileOk == memoryOk);
    if (fileOk) LF_FUZZ_CHECK(lffuzz::ReadFileAt(out) == inMemory);
    else LF_FUZZ_CHECK(!fs::exists(fs::symlink_status(out, ec)));
    // Never over an existing name.
    if (fileOk) LF_FUZZ_CHECK(!dleInflateGzipFile(in, out) && lffuzz::ReadFileAt(out) == inMemory);
    fs::remove(out, ec);
}

// The first length characters as a decimal number: false unless all are
// digits (a character past the text is none) and the value fits 64 bits.
bool referenceDigits(const std::string& text, size_t length, uint64_t& value) {
    unsigned __int128 v = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        if (v > UINT64_MAX) return false;
    }
    value = static_cast<uint64_t>(v);
    return true;
}

// atoi on the text up to its first zero byte, clamped to 32 bits.
int32_t referenceAtoi(const std::string& text) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    __int128 v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (v <= static_cast<__int128>(INT64_MAX) + 1) v = v * 10 + (*p - '0');
    }
    if (negative) v = -v;
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

void numbers(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const size_t length = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    uint64_t value = 7, expected = 0;
    const bool read = dleUtilities::getInt64FromString(text, length, value);
    const bool fits = referenceDigits(text, length, expected);
    LF_FUZZ_CHECK(read == fits);
    LF_FUZZ_CHECK(value == (fits ? expected : 0));

    int32_t small = 7;
    LF_FUZZ_CHECK(dleUtilities::getInt32FromString(text, small));
    LF_FUZZ_CHECK(small == referenceAtoi(text));

    // As the port of an address: the text up to the path's "/".
    const std::string port = text.substr(0, text.find('/'));
    uint64_t number = 0;
    const bool usable = !port.empty() && referenceDigits(port, port.size(), number) && number >= 1 && number <= 65535;
    DLEPreference preference;
    LF_FUZZ_CHECK(preference.validateAndSetServerPath("http://h.example:" + text + "/f.bin") == usable);
    if (usable) LF_FUZZ_CHECK(preference.port == number && preference.host == "h.example");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    // The engine's log goes to the console user's log folder: one of ours.
    setenv("TRV_CONSOLE_HOME", (lffuzz::ScratchFolder() + "/home").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 4) {
        case 0: resumeFile(data + 1, size - 1); break;
        case 1: answerHead(data + 1, size - 1); break;
        case 2: gzipBody(data + 1, size - 1); break;
        default: numbers(data + 1, size - 1); break;
    }

    // Only the engine's log and the inputs; the files made along the way are gone.
    lffuzz::CheckScratchHoldsOnly({"file.zebd", "body.gz"}, {"home/"});
    return 0;
}

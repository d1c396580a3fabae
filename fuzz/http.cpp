// HTTP answers: the status line, header fields and (gzip) body of a server's
// answer as the connector takes them from the transport, without a network.
// Entry points: AMBRELUtils::readHTTPHeaderLine (each line as libcurl hands
// it over), takeHTTPAnswer (result by status, kept fields, body) and
// inflateHTTPBody (Content-Encoding gzip), then StringUtils::GunzipString on
// the body alone.
// Input: the header block (lines ending in "\n") up to an empty line, then the body.

#include <map>
#include <memory>

#include "fuzz/support/FuzzSupport.h"
#include "utils/HTTPRequestEngine.h"
#include "utils/StringUtils.h"

using namespace AMBRELUtils;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* p = reinterpret_cast<const char*>(data);
    HTTPResponseHeader header;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && p[end] != '\n') ++end;
        const size_t length = end < size ? end - at + 1 : end - at;
        readHTTPHeaderLine(header, p + at, length);
        at += length;
        if (length <= 2 && (length == 0 || p[at - length] == '\r' || p[at - length] == '\n')) break;
    }
    std::string body(p + at, size - at);
    const std::string sent = body;

    for (bool tunnelRefused : {false, true}) {
        std::map<std::string, std::string> fields;
        std::string responseBody;
        std::unique_ptr<HTTPResponseHeader> kept;
        std::string taken = sent;
        const HTTPSendResult result = takeHTTPAnswer(header, taken, tunnelRefused, fields, responseBody, kept, nullptr);
        if (header.statusCode == 407) LF_FUZZ_CHECK(result == kHTTPSendProxyAuthRequired);
        else if (header.statusCode >= 400 && header.statusCode <= 599) LF_FUZZ_CHECK(result == header.statusCode);
        else LF_FUZZ_CHECK(result == kHTTPSendSuccess);
        LF_FUZZ_CHECK((kept != nullptr) == (header.statusCode != 0));
        if (tunnelRefused) LF_FUZZ_CHECK(responseBody.empty());
        else LF_FUZZ_CHECK(responseBody == sent);
        for (const auto& field : fields)
            for (unsigned char c : field.first + field.second) LF_FUZZ_CHECK(c < 128);
        inflateHTTPBody(fields, responseBody, nullptr);
    }

    std::string inflated;
    if (StringUtils::GunzipString(sent, inflated) && sent.empty()) LF_FUZZ_CHECK(inflated.empty());
    return 0;
}

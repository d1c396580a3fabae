// Identity-service client: the readers of a service answer.
// Entry points: tarvo::ryx::internal OZMConnector::ExtractErrorStringFromOzmResponse,
// ExtractRetryAfterValueFromOzmResponseHeader, GetResponseHeaderValue,
// ReadCacheControlMaxAge, ReadSignInPageAddresses and
// ParseOZMFetchContinueTokenResponse.
// Input: [mode byte] then, by mode % 6: 0 the answer's body; 1 header lines
// ("name: value", "\n" ends each) for the Retry-After value; 2 a header name,
// NUL, then header lines for the header lookup; 3 a "Cache-Control" value;
// 4 a sign-in addresses answer; 5 a continue-token answer.
// The SDK's log lies under the scratch folder.

#include <memory>

#include "fuzz/support/FuzzSupport.h"
#include "identity/frame/RyxJson.h"
#include "identity/net/OZMConnector.h"

using namespace tarvo::ryx::internal;

namespace {

// Splits the text at each "\n" into name and value pairs for the two header modes. "Retry-After:
// 5\n" gives one pair, "Retry-After" and "5"; an empty line in the middle still gives a pair of
// two empty strings.
HttpKeyValuePairs headerPairs(const std::string& text) {
    HttpKeyValuePairs pairs;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t colon = line.find(':');
        // A line with no colon is kept as a name with an empty value, so the lookups meet
        // malformed headers too.
        if (colon == std::string::npos) {
            pairs.emplace_back(line, "");
        } else {
            // Only the first colon separates and only spaces are skipped: "a:  b:c" gives "a" and
            // "b:c", while a tab or a trailing "\r" stays in the value.
            const size_t value = line.find_first_not_of(' ', colon + 1);
            pairs.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
        }
        // For a last line without "\n", end is the text's size, so this steps past it and ends the
        // loop.
        at = end + 1;
    }
    return pairs;
}

void body(const std::string& text) {
    const std::string error = OZMConnector::ExtractErrorStringFromOzmResponse(text);
    if (text.empty()) LF_FUZZ_CHECK(error.empty());
    OZMConnector::MapOzmErrorStringToConnectorStatus(error);
}

void retryAfter(const std::string& text) {
    HttpKeyValuePairs headers = headerPairs(text);
    // A marker value: a failed extraction has to leave the output as it was.
    std::string json = "unchanged";
    if (!OZMConnector::ExtractRetryAfterValueFromOzmResponseHeader(headers, json)) {
        LF_FUZZ_CHECK(json == "unchanged");
        return;
    }
    // What the client hands out reads back as one unsigned number of seconds.
    Json::Value root;
    std::string errors;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    LF_FUZZ_CHECK(reader->parse(json.data(), json.data() + json.size(), &root, &errors));
    // The size is tested before the member is looked up, because operator[] on a non-const
    // Json::Value adds a missing key.
    LF_FUZZ_CHECK(root.isObject() && root.size() == 1 && root["retry_after"].isUInt64());
}

void headerLookup(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = lffuzz::SplitFields(data, size, 2);
    HttpKeyValuePairs headers = headerPairs(fields[1]);
    const std::string value = OZMConnector::GetResponseHeaderValue(headers, fields[0]);
    if (fields[0].empty()) LF_FUZZ_CHECK(value.empty());
    // An empty result can mean an absent header or one with an empty value, so there is nothing
    // further to compare.
    if (value.empty()) return;
    bool present = false;
    // Compares values only: the result must equal some header's whole value, whichever name it
    // stands under.
    for (const auto& [name, headerValue] : headers) present = present || headerValue == value;
    LF_FUZZ_CHECK(present);
}

void cacheControl(const std::string& text) {
    uint64_t seconds = 12345;
    if (!OZMConnector::ReadCacheControlMaxAge(text, seconds)) LF_FUZZ_CHECK(seconds == 12345);
}

void signInAddresses(const std::string& text) {
    // Two different markers, so a failure that writes just one address, or swaps them, is noticed.
    std::string internalUrl = "i";
    std::string externalUrl = "e";
    if (!OZMConnector::ReadSignInPageAddresses(text, internalUrl, externalUrl))
        LF_FUZZ_CHECK(internalUrl == "i" && externalUrl == "e");
}

void continueToken(const std::string& text) {
    // Built on the first call and shared by later runs in the process; only its parser is called
    // here.
    static const OZMConnector connector(
        std::make_unique<OZMConnectorConfig>("fuzz-client", "", "scope", "https://127.0.0.1:1"));
    std::string answer = text;
    OZMFetchContinueTokenParsedData parsed;
    parsed.jumpUrl = "before";
    const OZMConnectorStatus status = connector.ParseOZMFetchContinueTokenResponse(answer, parsed);
    LF_FUZZ_CHECK(status == OZMConnectorSuccess || status == OZMConnectorInvalidInput ||
                  status == OZMConnectorNotJson);
    if (status != OZMConnectorSuccess) LF_FUZZ_CHECK(parsed.jumpUrl == "before");
    if (text.empty()) LF_FUZZ_CHECK(status == OZMConnectorInvalidInput);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietSdkInScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The remainder picks the reader: a first byte of 8 gives 2, the header lookup. Changing the
    // divisor gives saved inputs a different meaning.
    switch (data[0] % 6) {
        case 0: body(rest); break;
        case 1: retryAfter(rest); break;
        case 2: headerLookup(data + 1, size - 1); break;
        case 3: cacheControl(rest); break;
        case 4: signInAddresses(rest); break;
        default: continueToken(rest); break;
    }
    return 0;
}

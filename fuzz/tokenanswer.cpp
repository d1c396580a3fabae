// Identity-service client: the token answer and the claims of a one-time code.
// Entry points: tarvo::ryx::internal OZMConnector::ParseOZMFetchAccessTokenResponse
// and DeviceTokenParser::ParseDeviceToken.
// Input: [mode byte] then, by mode % 2: 0 the token answer's body; 1 a code,
// read for the client id it was issued to.
// The SDK's log lies under the scratch folder.

#include <memory>

#include "fuzz/support/FuzzSupport.h"
#include "identity/frame/DeviceTokenParser.h"
#include "identity/net/OZMConnector.h"

using namespace tarvo::ryx::internal;

namespace {

void answer(const std::string& text) {
    static const OZMConnector client(
        std::make_unique<OZMConnectorConfig>("client", "secret", "scope", "https://127.0.0.1:1"));
    OZMFetchAccessTokenParsedData record;
    record.accessToken = "unchanged";
    record.expiryInterval = 7;
    std::string response = text;
    const OZMConnectorStatus status = client.ParseOZMFetchAccessTokenResponse(response, record);
    LF_FUZZ_CHECK(status == OZMConnectorSuccess || status == OZMConnectorInvalidInput ||
                  status == OZMConnectorNotJson);
    LF_FUZZ_CHECK(response == text);
    // A refused answer leaves the record as it was.
    if (status != OZMConnectorSuccess) LF_FUZZ_CHECK(record.accessToken == "unchanged" && record.expiryInterval == 7);
}

void code(const std::string& text) {
    std::string first = "f", userId = "u", third = "t", clientId = "c";
    const bool read = DeviceTokenParser().ParseDeviceToken(text, first, userId, third, clientId);
    // Not three pieces: nothing is read.
    if (!read && text.find('.') == std::string::npos) LF_FUZZ_CHECK(clientId == "c" && userId == "u");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietSdkInScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        answer(rest);
    else
        code(rest);
    return 0;
}

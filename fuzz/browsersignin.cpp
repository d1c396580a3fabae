// Browser sign-in answers of the identity service that the installer reads
// itself, and the form it sends with a one-time code from the browser.
// Entry points: BaseUserProfile::parseWebSSOUrls, parseDeviceToken and
// deviceTokenRequestBody.
// Input: [mode byte] then, by mode % 3: 0 the delegated addresses answer;
// 1 the code exchange's answer; 2 a code, put into the exchange's form.

#include <cctype>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "signin/BaseUserProfile.h"

namespace {

class Profile : public BaseUserProfile {
public:
    bool storeDeviceTokenOrCodeAndGetUserProfile(const std::string&, bool) override { return false; }
    std::string getLoginUrl(std::string) override { return ""; }
    bool checkIfUserLoggedIn() override { return false; }
    void getProxyDetails() override {}
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Strict: every "%" starts two hex digits, as an encoder writes them.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        LF_FUZZ_CHECK(i + 2 < text.size());
        const std::string digits = text.substr(i + 1, 2);
        LF_FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(digits[0])) &&
                      std::isxdigit(static_cast<unsigned char>(digits[1])));
        out += static_cast<char>(std::stoi(digits, nullptr, 16));
        i += 2;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            std::string internalUrl = "kept", externalUrl = "kept";
            if (!BaseUserProfile::parseWebSSOUrls(input, internalUrl, externalUrl))
                LF_FUZZ_CHECK(internalUrl == "kept" && externalUrl == "kept");
            break;
        }
        case 1: {
            std::string token = "kept";
            if (BaseUserProfile::parseDeviceToken(input, token))
                LF_FUZZ_CHECK(!token.empty());
            else
                LF_FUZZ_CHECK(token == "kept");
            break;
        }
        default: {
            Profile profile;
            profile.setEnvironment("STAGE");
            profile.ozmDeviceId = "device&id=1";
            // Whatever the code holds, the form has its five fields and gives the code back.
            const std::string body = profile.deviceTokenRequestBody(input);
            if (body.empty()) break;  // not UTF-8: nothing is sent
            const std::vector<std::string> pairs = Split(body, '&');
            LF_FUZZ_CHECK(pairs.size() == 5);
            const std::string prefix = "code=";
            LF_FUZZ_CHECK(pairs[2].compare(0, prefix.size(), prefix) == 0);
            LF_FUZZ_CHECK(PercentDecoded(pairs[2].substr(prefix.size())) == input);
            break;
        }
    }
    return 0;
}

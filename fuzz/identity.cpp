// Identity SDK codecs: the sign-in page's redirect address (device token,
// authorization code, query parameters), query strings, Base64 in both
// alphabets, hex texts and UTF-8 checks, as the SDK meets them in a
// server's answer or a redirect.
// Entry points: tarvo::ryx::internal HttpUtils, StringUtils, CryptoUtility.
// Input: the text.

#include <cstring>

#include "fuzz/support/FuzzSupport.h"
#include "identity/frame/HttpUtils.h"
#include "identity/platform/CryptoUtility.h"
#include "identity/platform/StringUtils.h"

using namespace tarvo::ryx::internal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string token = "unchanged", code = "unchanged";
    if (HttpUtils::ParseDeviceTokenFromPlovetRedirectUrl(text, token) != RedirectValueFound)
        LF_FUZZ_CHECK(token == "unchanged");
    else
        LF_FUZZ_CHECK(token.find('&') == std::string::npos);
    if (HttpUtils::ParseAuthCodeFromPlovetRedirectUrl(text, code) != RedirectValueFound)
        LF_FUZZ_CHECK(code == "unchanged");
    std::unordered_map<std::string, std::string> params;
    HttpUtils::ParseUrlAndGetQueryParamsMap(text, params);

    StringUtils::Pairs pairs;
    LF_FUZZ_CHECK(StringUtils::ConvertQueryStringToVectorPair(text, &pairs));
    std::string query;
    LF_FUZZ_CHECK(StringUtils::ConvertPairVectorToQueryString(&pairs, query));
    std::string encoded;
    StringUtils::UrlEncodeString(text, encoded);
    const size_t plain = strnlen(text.c_str(), text.size());
    LF_FUZZ_CHECK(encoded.size() >= plain && encoded.size() <= 3 * plain);
    StringUtils::IsValidUTF8(text);

    // Base64: what the encoder writes decodes back; any text decodes without harm.
    const CryptoUtility crypto;
    const auto bytes = reinterpret_cast<const unsigned char*>(text.data());
    LF_FUZZ_CHECK(crypto.Base64Decode(crypto.Base64Encode(bytes, static_cast<unsigned>(size))) == text);
    LF_FUZZ_CHECK(crypto.Base64UrlDecode(crypto.Base64UrlEncode(bytes, size, false)) == text);
    LF_FUZZ_CHECK(crypto.Base64UrlDecode(crypto.Base64UrlEncode(bytes, size, true)) == text);
    crypto.Base64Decode(text);
    crypto.Base64UrlDecode(text);

    unsigned char* decoded = nullptr;
    unsigned int length = 0;
    if (crypto.HexStringToBytes(text.c_str(), &decoded, &length)) {
        LF_FUZZ_CHECK(decoded != nullptr && length == (plain + 1) / 2 && decoded[length] == 0);
        delete[] decoded;
    } else {
        LF_FUZZ_CHECK(decoded == nullptr && length == 0);
    }
    return 0;
}

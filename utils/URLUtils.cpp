#include "utils/URLUtils.h"

#include <cctype>

#include "utils/StringUtils.h"

namespace AMBRELUtils {
namespace URLUtils {

std::string addQueryParamsToUrl(const std::string& url, const std::multimap<std::string, std::string>& params,
                                bool replaceExisting) {
    std::string result = url;
    std::string fragment;
    const size_t hash = url.find('#');
    if (hash != std::string::npos) {
        fragment = url.substr(hash);
        result.erase(hash);
    }
    std::map<std::string, std::string> existing;
    StringUtils::GetURLQueryParamsList(result, existing);
    size_t count = existing.size();
    // A query without name=value pairs ("x?flag") still has its "?".
    const size_t question = result.find('?');
    if (count == 0 && question != std::string::npos && question + 1 < result.size()) count = 1;

    for (const auto& param : params) {
        const auto found = existing.find(param.first);
        if (replaceExisting && found != existing.end()) {
            StringUtils::Replace(result, found->second, param.second);
            continue;
        }
        if (count == 0 && question == std::string::npos) {
            result += "?";
        } else if (count > 0) {
            result += "&";
        }
        result += param.first + "=" + param.second;
        ++count;
    }
    return result + fragment;
}

bool encodeURL(const char* text, std::string& out) {
    if (!text) return false;
    std::string encoded(text);
    // Letters, digits and "-_.!~*'()" are what the string encoder keeps; the
    // reserved marks among them are escaped here as well.
    if (!StringUtils::GetURLEncodedString(encoded)) return false;
    static const char* const kHex = "0123456789ABCDEF";
    std::string result;
    result.reserve(encoded.size());
    for (const char c : encoded) {
        if (c == '!' || c == '*' || c == '\'' || c == '(' || c == ')') {
            result += '%';
            result += kHex[static_cast<unsigned char>(c) >> 4];
            result += kHex[static_cast<unsigned char>(c) & 0x0F];
        } else {
            result += c;
        }
    }
    out.swap(result);
    return true;
}

bool isWebAddress(const std::string& address) {
    auto startsNoCase = [&](const char* prefix) {
        const std::string p(prefix);
        if (address.size() < p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != p[i]) return false;
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

}  // namespace URLUtils
}  // namespace AMBRELUtils

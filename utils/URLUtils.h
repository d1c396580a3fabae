#pragma once

#include <map>
#include <string>

namespace AMBRELUtils {
namespace URLUtils {

// Appends the parameters as they are (no encoding) before any "#" fragment.
// With replaceExisting, a parameter already in the query has its old value's
// text replaced by the new value instead of being appended again.
std::string addQueryParamsToUrl(const std::string& url, const std::multimap<std::string, std::string>& params,
                                bool replaceExisting);

// Percent-encodes UTF-8 text for a URL: only letters, digits and "-._~" stay,
// so "%" and every reserved character are escaped too. False (out unchanged)
// for a null or invalid UTF-8 text.
bool encodeURL(const char* text, std::string& out);

// Whether the address begins with "http://" or "https://" (the scheme in any
// letter case): the only addresses the installer hands to the system opener.
bool isWebAddress(const std::string& address);

}  // namespace URLUtils
}  // namespace AMBRELUtils

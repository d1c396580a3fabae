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

}  // namespace URLUtils
}  // namespace AMBRELUtils

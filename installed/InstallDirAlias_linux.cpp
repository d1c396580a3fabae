/*
 * Turns stored Base64 folder references back into absolute paths. Both resolvers write the
 * caller's path only after every check has passed, so on false it keeps its old value.
 */
#include "installed/InstallDirAlias.h"

#include <cctype>

#include "utils/StringUtils.h"

namespace InstallDirAlias {

bool ResolveAliasData(const std::string& stored, std::string& path) {
    if (stored.empty()) return false;
    std::string decoded;
    if (!StringUtils::DecodeBase64Data(stored.c_str(), static_cast<int>(stored.size()), decoded)) return false;
    if (decoded.empty() || decoded[0] != '/' || decoded.find('\0') != std::string::npos) return false;
    path = decoded;
    return true;
}

bool ResolveBookmarkData(const std::string& stored, std::string& path) {
    std::string clean;
    for (char c : stored)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') clean += c;
    if (clean.empty()) return false;
    std::string url;
    if (!StringUtils::DecodeBase64Data(clean.c_str(), static_cast<int>(clean.size()), url)) return false;
    const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) != 0) return false;
    std::string rest = url.substr(scheme.size());
    if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return false;
    // The query or fragment is cut while the text is still encoded, so an escaped %23 is not taken
    // for a delimiter.
    const size_t end = rest.find_first_of("?#");
    if (end != std::string::npos) rest.erase(end);
    if (!StringUtils::GetURLDecodedString(rest) || rest.find('\0') != std::string::npos) return false;
    // The size test keeps the root folder "/" intact.
    if (rest.size() > 1 && rest.back() == '/') rest.pop_back();  // a folder URL ends with "/"
    path = rest;
    return true;
}

}  // namespace InstallDirAlias

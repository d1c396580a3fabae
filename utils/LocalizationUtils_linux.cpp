#include "platform/PlatformSettings.h"
#include "utils/LocalizationUtils.h"

namespace AMBRELUtils {
namespace LocalizationUtils {

// LANG stands for the user's locale and the colon list LANGUAGE for the
// preferred languages; "en_US.UTF-8" is read as "en_US".
std::string GetUserLocaleIdentifier() {
    std::string value = platform::PlatformSettings::env("LANG");
    const size_t dot = value.find('.');
    if (dot != std::string::npos) {
        const size_t at = value.find('@', dot);
        value.erase(dot, at == std::string::npos ? std::string::npos : at - dot);
    }
    if (value == "C" || value == "POSIX") value.clear();
    return value;
}

std::vector<std::string> GetPreferredLanguages() {
    std::vector<std::string> languages;
    const std::string list = platform::PlatformSettings::env("LANGUAGE");
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) languages.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    // Without a list the user's locale is the one preferred language.
    if (languages.empty()) {
        const std::string locale = GetUserLocaleIdentifier();
        if (!locale.empty()) languages.push_back(locale);
    }
    return languages;
}

}  // namespace LocalizationUtils
}  // namespace AMBRELUtils

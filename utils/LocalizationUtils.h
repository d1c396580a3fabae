#pragma once

#include <map>
#include <string>
#include <vector>

namespace AMBRELUtils {
namespace LocalizationUtils {

// The first of the user's preferred languages that maps to one of the
// installer's language codes ("en_US"), with fixed answers for Arabic and
// Hebrew. When none maps, locale keeps its value, or becomes "en_US" when it
// is empty. Always true.
bool GetOSLocale(std::string& locale);

// RFC 1766 tag ("zh-Hant-HK", "en-GB", "pt") to an installer code; false and
// code unchanged when nothing maps.
bool Convert1766ToTarvoLanguage(const std::string& tag, std::string& code);
const std::map<std::string, std::string>& GetTarvoLanguageConversionTable();

// The operating system's answers (LocalizationUtils_linux.cpp).
// The user's current locale identifier ("en_US"), without a codeset.
std::string GetUserLocaleIdentifier();
// The user's preferred languages, most preferred first.
std::vector<std::string> GetPreferredLanguages();

}  // namespace LocalizationUtils
}  // namespace AMBRELUtils

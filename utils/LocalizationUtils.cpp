#include "utils/LocalizationUtils.h"

#include <strings.h>

#include "utils/StringUtils.h"

namespace AMBRELUtils {
namespace LocalizationUtils {

namespace {

bool equalsIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool lookUp(const std::string& key, std::string& code) {
    const auto& table = GetTarvoLanguageConversionTable();
    const auto found = table.find(key);
    if (found == table.end()) return false;
    code = found->second;
    return true;
}

std::map<std::string, std::string> buildTable() {
    static const char* const kCodes[] = {"cs_CZ", "da_DK", "de_DE", "el_GR", "en_US", "en_GB", "es_ES",
                                         "es_LA", "es_NA", "es_MX", "fi_FI", "fr_FR", "fr_CA", "hu_HU",
                                         "it_IT", "ja_JP", "ko_KR", "nb_NO", "nl_NL", "pl_PL", "pt_BR",
                                         "ro_RO", "ru_RU", "sv_SE", "tr_TR", "uk_UA", "zh_CN", "zh_TW"};
    // Languages whose bare name maps to their first code in the list above.
    static const char* const kBare[] = {"cs", "da", "de", "el", "fi", "hu", "it", "ja", "ko", "nb", "nl",
                                        "pl", "ro", "ru", "sv", "tr", "uk", "en", "es", "fr", "pt", "zh"};
    std::map<std::string, std::string> table;
    for (const char* code : kCodes) {
        const std::string c = code;
        const std::string language = c.substr(0, 2);
        for (const char* bare : kBare)
            if (language == bare) table.emplace(language, c);  // first code of the language wins
        const std::string lowered = StringUtils::ToLower(c);
        std::string dashed = lowered;
        dashed[2] = '-';
        table.emplace(dashed, c);
        table.emplace(c, c);
        table.emplace(lowered, c);
    }
    table.emplace("zh-Hans", "zh_CN");
    for (const char* key : {"zh-Hant", "zh-hk", "zh_HK", "zh_hk"}) table.emplace(key, "zh_TW");
    return table;
}

}  // namespace

const std::map<std::string, std::string>& GetTarvoLanguageConversionTable() {
    static const std::map<std::string, std::string> table = buildTable();
    return table;
}

bool Convert1766ToTarvoLanguage(const std::string& tag, std::string& code) {
    std::string key = tag;
    if (lookUp(key, code)) return true;
    if (key.size() >= 8) {
        key.resize(7);
        if (lookUp(key, code)) return true;
    }
    if (key.size() >= 6) {
        key.resize(5);
        if (lookUp(key, code)) return true;
    }
    key = StringUtils::ToLower(key);
    if (lookUp(key, code)) return true;
    if (key.empty()) return false;
    size_t cut = key.find('-');
    if (cut == std::string::npos) cut = key.find('_');
    if (cut == std::string::npos) return false;
    return lookUp(key.substr(0, cut), code);
}

bool GetOSLocale(std::string& locale) {
    for (const std::string& entry : GetPreferredLanguages()) {
        if (equalsIgnoringCase(entry, "ar")) {
            const std::string current = GetUserLocaleIdentifier();
            const bool maghreb = equalsIgnoringCase(current, "ar_DZ") || equalsIgnoringCase(current, "ar_TN") ||
                                 equalsIgnoringCase(current, "ar_MA");
            locale = maghreb ? "fr_MA" : "en_AE";
            break;
        }
        if (equalsIgnoringCase(entry, "he")) {
            locale = "en_IL";
            break;
        }
        if (Convert1766ToTarvoLanguage(entry, locale)) break;
    }
    if (locale.empty()) locale = "en_US";
    return true;
}

}  // namespace LocalizationUtils
}  // namespace AMBRELUtils

#include "utils/LocaleId.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "utils/LocalizationUtils.h"

namespace {

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool isOneOf(const std::string& value, std::initializer_list<const char*> list) {
    for (const char* item : list)
        if (value == item) return true;
    return false;
}

const std::map<std::string, std::string>& baseLangMap() {
    static const std::map<std::string, std::string> map = createBaseLangMap();
    return map;
}

}  // namespace

LocaleId::LocaleId(const char* text) {
    if (text) fromString(text);
}

void LocaleId::clear() {
    language.clear();
    script.clear();
    region.clear();
}

bool LocaleId::fromString(const char* text) {
    clear();
    if (!text) return false;
    const size_t length = std::strlen(text);
    int state = 0;
    size_t pos = 0;
    for (;;) {
        size_t end = pos;
        while (end < length && isAlnum(text[end])) ++end;
        const size_t size = end - pos;
        if (size == 0) break;  // end of text or a second separator in a row
        const std::string token(text + pos, size);
        if (state == 0 && (size == 2 || size == 3)) {
            language = token;
            state = 1;
        } else if (state == 1 && size == 4) {
            script = token;
            state = 2;
        } else if ((state == 1 || state == 2) && (size == 2 || size == 3)) {
            region = token;
            state = 3;
        } else {
            clear();
            return false;
        }
        pos = end < length ? end + 1 : end;  // one separator is skipped
    }

    language = lower(language);
    if (!script.empty()) script = upper(script.substr(0, 1)) + lower(script.substr(1));
    region = upper(region);

    if (script.empty()) {
        if (isOneOf(language, {"sr", "tg", "uz"})) {
            script = "Cyrl";
        } else if (language == "iu") {
            script = "Cans";
        }
    }
    if (language == "zh") {
        if (isOneOf(region, {"CN", "SG"})) script = "Hans";
        if (isOneOf(region, {"TW", "HK", "MO"})) script = "Hant";
    } else if (language == "mn") {
        if (region == "CN") script = "Mong";
        if (region == "SG") script = "Cyrl";
    } else if (language == "pa") {
        if (region == "PK") script = "Arab";
        if (region == "IN") script = "Guru";
    } else if (language == "ha") {
        if (isOneOf(region, {"GH", "NE"})) script = "Latn";
    }
    return true;
}

bool LocaleId::needScriptAlways() const { return isOneOf(language, {"az", "bs", "ha", "iu", "sr", "tg", "uz"}); }

bool LocaleId::needScriptIfNoRegion() const { return needScriptAlways() || language == "zh"; }

std::string LocaleId::getName() const {
    std::string name = language;
    // The script is printed even when empty for these languages ("az--AZ").
    if (needScriptAlways() || (needScriptIfNoRegion() && region.empty())) name += "-" + script;
    if (!region.empty()) name += "-" + region;
    return name;
}

std::string LocaleId::getParentName() const {
    std::string name = language;
    if (needScriptIfNoRegion()) name += "-" + script;
    return name;
}

bool LocaleId::isEqual(const LocaleId& other) const { return getName() == other.getName(); }

bool LocaleId::hasSameParent(const LocaleId& other) const { return getParentName() == other.getParentName(); }

CLocaleList::CLocaleList(const char* text) {
    if (text) FromString(text);
}

CLocaleList::~CLocaleList() = default;

size_t CLocaleList::FromString(const char* text) {
    items_.clear();
    if (!text) return 0;
    std::string item;
    for (const char* p = text;; ++p) {
        if (*p && (isAlnum(*p) || *p == '-' || *p == '_')) {
            item += *p;
            continue;
        }
        if (!item.empty()) items_.push_back(item);
        item.clear();
        if (!*p) break;
    }
    return items_.size();
}

bool PromoteLanguage(const char** names, size_t position, const char* locale, bool exact) {
    if (!names) return false;
    size_t count = 0;
    while (names[count]) ++count;
    if (count <= position) return false;
    const LocaleId target(locale);
    for (size_t k = position; k < count; ++k) {
        const LocaleId entry(names[k]);
        if (exact ? entry.isEqual(target) : entry.hasSameParent(target)) {
            std::rotate(names + position, names + k, names + k + 1);
            return true;
        }
    }
    return false;
}

size_t SortLocalesByPreferenceList(const char** names, const CLocaleList& preferences) {
    size_t front = 0;
    for (size_t i = 0; i < preferences.size(); ++i) {
        const LocaleId preference(preferences[i].c_str());
        const std::string parent = preference.getParentName();
        if (PromoteLanguage(names, front, preference.getName().c_str(), true)) ++front;
        if (PromoteLanguage(names, front, parent.c_str(), true)) ++front;
        const std::string base = getBaseLanguage(parent);
        if (!base.empty() && PromoteLanguage(names, front, base.c_str(), true)) ++front;
        while (PromoteLanguage(names, front, parent.c_str(), false)) ++front;
    }
    return front;
}

size_t MuiSortLocalesFlavoredTop(const char** names) {
    const CLocaleList preferences(getFlavoredOsLangPref().c_str());
    return SortLocalesByPreferenceList(names, preferences);
}

std::string getOsLangPref() {
    std::string region;
    const std::string locale = AMBRELUtils::LocalizationUtils::GetUserLocaleIdentifier();
    const size_t underscore = locale.find('_');
    if (underscore != std::string::npos) {
        const std::string candidate = "-" + locale.substr(underscore + 1);
        if (candidate.size() == 3 && std::isalpha(static_cast<unsigned char>(candidate[1])) &&
            std::isalpha(static_cast<unsigned char>(candidate[2])))
            region = candidate;
    }
    std::string result;
    for (const std::string& entry : AMBRELUtils::LocalizationUtils::GetPreferredLanguages()) {
        if (std::any_of(entry.begin(), entry.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            continue;  // not ASCII
        if (!result.empty()) result += ";";
        const bool bare = (entry.size() == 2 || entry.size() == 3) && entry.find_first_of("-_") == std::string::npos;
        result += bare ? entry + region : entry;
    }
    return result;
}

std::string getFlavoredOsLangPref() { return getOsLangPref(); }

std::map<std::string, std::string> createBaseLangMap() {
    static const char* const kRegions[][2] = {
        {"af", "ZA"},      {"am", "ET"},      {"ar", "SA"},      {"arn", "CL"},     {"as", "IN"},
        {"az-Cyrl", "AZ"}, {"az-Latn", "AZ"}, {"ba", "RU"},      {"be", "BY"},      {"bg", "BG"},
        {"bn", "IN"},      {"bo", "CN"},      {"br", "FR"},      {"bs-Cyrl", "BA"}, {"bs-Latn", "BA"},
        {"ca", "ES"},      {"co", "FR"},      {"cs", "CZ"},      {"cy", "GB"},      {"da", "DK"},
        {"de", "DE"},      {"dsb", "DE"},     {"dv", "MV"},      {"el", "GR"},      {"en", "US"},
        {"es", "ES"},      {"et", "EE"},      {"eu", "ES"},      {"fa", "IR"},      {"fi", "FI"},
        {"fil", "PH"},     {"fo", "FO"},      {"fr", "FR"},      {"fy", "NL"},      {"ga", "IE"},
        {"gd", "GB"},      {"gl", "ES"},      {"gsw", "FR"},     {"gu", "IN"},      {"ha-Latn", "NG"},
        {"he", "IL"},      {"hi", "IN"},      {"hr", "HR"},      {"hsb", "DE"},     {"hu", "HU"},
        {"hy", "AM"},      {"id", "ID"},      {"ig", "NG"},      {"ii", "CN"},      {"is", "IS"},
        {"it", "IT"},      {"iu-Cans", "CA"}, {"iu-Latn", "CA"}, {"ja", "JP"},      {"ka", "GE"},
        {"kk", "KZ"},      {"kl", "GL"},      {"km", "KH"},      {"kn", "IN"},      {"ko", "KR"},
        {"kok", "IN"},     {"ky", "KG"},      {"lb", "LU"},      {"lo", "LA"},      {"lt", "LT"},
        {"lv", "LV"},      {"mi", "NZ"},      {"mk", "MK"},      {"ml", "IN"},      {"mn", "CN"},
        {"moh", "CA"},     {"mr", "IN"},      {"ms", "MY"},      {"mt", "MT"},      {"nb", "NO"},
        {"ne", "NP"},      {"nl", "NL"},      {"nn", "NO"},      {"nso", "ZA"},     {"oc", "FR"},
        {"or", "IN"},      {"pa", "IN"},      {"pl", "PL"},      {"prs", "AF"},     {"ps", "AF"},
        {"pt", "BR"},      {"qut", "GT"},     {"quz", "BO"},     {"rm", "CH"},      {"ro", "RO"},
        {"ru", "RU"},      {"rw", "RW"},      {"sa", "IN"},      {"sah", "RU"},     {"se", "NO"},
        {"si", "LK"},      {"sk", "SK"},      {"sl", "SI"},      {"sma", "NO"},     {"smj", "NO"},
        {"smn", "FI"},     {"sms", "FI"},     {"sq", "AL"},      {"sr-Cyrl", "CS"}, {"sr-Latn", "CS"},
        {"sv", "SE"},      {"sw", "KE"},      {"syr", "SY"},     {"ta", "IN"},      {"te", "IN"},
        {"tg-Cyrl", "TJ"}, {"th", "TH"},      {"tk", "TM"},      {"tn", "ZA"},      {"tr", "TR"},
        {"tt", "RU"},      {"tzm", "DZ"},     {"ug", "CN"},      {"uk", "UA"},      {"ur", "PK"},
        {"uz-Cyrl", "UZ"}, {"uz-Latn", "UZ"}, {"vi", "VN"},      {"wo", "SN"},      {"xh", "ZA"},
        {"yo", "NG"},      {"zu", "ZA"},
    };
    std::map<std::string, std::string> map;
    for (const auto& entry : kRegions) map.emplace(entry[0], std::string(entry[0]) + "-" + entry[1]);
    map.emplace("zh-Hans", "zh-CN");
    map.emplace("zh-Hant", "zh-TW");
    return map;
}

std::string getBaseLanguage(const std::string& parentName) {
    const auto& map = baseLangMap();
    const auto found = map.find(parentName);
    return found == map.end() ? std::string() : found->second;
}

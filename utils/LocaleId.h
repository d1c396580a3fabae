#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// A locale as language, script and region ("en_US", "zh-Hant-TW", "sr-Latn").
// Parsing normalises case and infers the script where a language is written
// in more than one; names always use "-".
class LocaleId {
public:
    LocaleId() = default;
    explicit LocaleId(const char* text);

    // False for a null text or one that does not fit the grammar (id then empty).
    bool fromString(const char* text);
    void clear();

    bool needScriptAlways() const;
    bool needScriptIfNoRegion() const;
    std::string getName() const;
    std::string getParentName() const;
    bool isEqual(const LocaleId& other) const;
    bool hasSameParent(const LocaleId& other) const;

    std::string language;
    std::string script;
    std::string region;
};

// Locale texts from one text: any character other than letters, digits, "-"
// and "_" separates items; empty items are dropped.
class CLocaleList {
public:
    explicit CLocaleList(const char* text = nullptr);
    ~CLocaleList();

    size_t FromString(const char* text);
    size_t size() const { return items_.size(); }
    // The index must be below size().
    const std::string& operator[](size_t index) const { return items_[index]; }

private:
    std::vector<std::string> items_;
};

// Moves the first entry at or after position that matches locale (by name, or
// by parent when not exact) to position, keeping the order of the others.
bool PromoteLanguage(const char** names, size_t position, const char* locale, bool exact);
// Reorders the null-terminated array so entries matching the preferences come
// first, in preference order; returns how many were moved to the front.
size_t SortLocalesByPreferenceList(const char** names, const CLocaleList& preferences);
size_t MuiSortLocalesFlavoredTop(const char** names);

// The user's languages as "en-US;fr-CA;de-DE": bare two/three-letter entries
// take the region of the user's locale.
std::string getOsLangPref();
std::string getFlavoredOsLangPref();

// Parent name to the default full name of that language ("en" -> "en-US").
std::map<std::string, std::string> createBaseLangMap();
std::string getBaseLanguage(const std::string& parentName);

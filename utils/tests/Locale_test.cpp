#include <gtest/gtest.h>

#include "testing/support/ScratchDir.h"
#include "utils/LocaleId.h"
#include "utils/LocalizationUtils.h"

using AMBRELUtils::LocalizationUtils::Convert1766ToTarvoLanguage;
using AMBRELUtils::LocalizationUtils::GetOSLocale;

namespace {

TEST(Locale, ParseAndNames) {
    struct Case {
        const char* text;
        bool ok;
        const char *language, *script, *region, *name, *parent;
    } cases[] = {
        {"EN_us", true, "en", "", "US", "en-US", "en"},
        {"zh-hant-cn", true, "zh", "Hans", "CN", "zh-CN", "zh-Hans"},  // the region rule wins
        {"zh_TW", true, "zh", "Hant", "TW", "zh-TW", "zh-Hant"},
        {"zh", true, "zh", "", "", "zh-", "zh-"},
        {"az_AZ", true, "az", "", "AZ", "az--AZ", "az-"},
        {"sr_RS", true, "sr", "Cyrl", "RS", "sr-Cyrl-RS", "sr-Cyrl"},
        {"uz_UZ", true, "uz", "Cyrl", "UZ", "uz-Cyrl-UZ", "uz-Cyrl"},
        {"uz-Latn-UZ", true, "uz", "Latn", "UZ", "uz-Latn-UZ", "uz-Latn"},
        {"iu", true, "iu", "Cans", "", "iu-Cans", "iu-Cans"},
        {"pa_PK", true, "pa", "Arab", "PK", "pa-PK", "pa"},
        {"pa_IN", true, "pa", "Guru", "IN", "pa-IN", "pa"},
        {"ha_NE", true, "ha", "Latn", "NE", "ha-Latn-NE", "ha-Latn"},
        {"mn_CN", true, "mn", "Mong", "CN", "mn-CN", "mn"},
        {"mn_SG", true, "mn", "Cyrl", "SG", "mn-SG", "mn"},
        {"es-419", true, "es", "", "419", "es-419", "es"},
        {"en__US", true, "en", "", "", "en", "en"},
        {"", true, "", "", "", "", ""},
        {"_en", true, "", "", "", "", ""},
        {"english", false, "", "", "", "", ""},
        {"en_US.UTF-8", false, "", "", "", "", ""},
        {"en-Latn-US-x", false, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        LocaleId id;
        id.region = "stale";
        EXPECT_EQ(id.fromString(c.text), c.ok) << c.text;
        EXPECT_EQ(id.language, c.language) << c.text;
        EXPECT_EQ(id.script, c.script) << c.text;
        EXPECT_EQ(id.region, c.region) << c.text;
        EXPECT_EQ(id.getName(), c.name) << c.text;
        EXPECT_EQ(id.getParentName(), c.parent) << c.text;
    }
    LocaleId none;
    EXPECT_FALSE(none.fromString(nullptr));
    EXPECT_TRUE(LocaleId("en-gb").isEqual(LocaleId("EN_GB")));
    EXPECT_TRUE(LocaleId("en_AU").hasSameParent(LocaleId("en")));
    EXPECT_FALSE(LocaleId("zh_TW").hasSameParent(LocaleId("zh_CN")));
}

TEST(Locale, ListAndBaseLanguages) {
    CLocaleList list("en_US, fr_FR;de");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], "en_US");
    EXPECT_EQ(list[1], "fr_FR");
    EXPECT_EQ(list[2], "de");
    EXPECT_EQ(list.FromString(nullptr), 0u);
    EXPECT_EQ(list.size(), 0u);

    const auto map = createBaseLangMap();
    EXPECT_EQ(map.size(), 129u);
    EXPECT_EQ(getBaseLanguage("en"), "en-US");
    EXPECT_EQ(getBaseLanguage("sr-Latn"), "sr-Latn-CS");
    EXPECT_EQ(getBaseLanguage("zh-Hant"), "zh-TW");
    EXPECT_EQ(getBaseLanguage("EN"), "");
}

TEST(Locale, SortByPreferences) {
    struct Case {
        const char* preferences;
        std::vector<const char*> names, expected;
        size_t front;
    } cases[] = {
        {"en-GB", {"de_DE", "en_US", "en_AU", "en_GB", "fr_FR"}, {"en_GB", "en_US", "en_AU", "de_DE", "fr_FR"}, 3},
        {"fr;en", {"en_US", "fr_CA", "fr_FR"}, {"fr_FR", "fr_CA", "en_US"}, 3},
        {"ja-JP", {"de_DE", "en_US"}, {"de_DE", "en_US"}, 0},
        {"zh-Hant-HK", {"zh_CN", "zh_HK", "zh_TW"}, {"zh_HK", "zh_TW", "zh_CN"}, 2},
        {"", {"de_DE", "en_US"}, {"de_DE", "en_US"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<const char*> names = c.names;
        names.push_back(nullptr);
        EXPECT_EQ(SortLocalesByPreferenceList(names.data(), CLocaleList(c.preferences)), c.front) << c.preferences;
        names.pop_back();
        EXPECT_EQ(names, c.expected) << c.preferences;
    }

    // A preference that does not parse is the empty id and matches entries
    // that do not parse either.
    std::vector<const char*> names = {"de_DE", "bogus-name", nullptr};
    EXPECT_TRUE(PromoteLanguage(names.data(), 0, "xxxxxxxx", true));
    EXPECT_STREQ(names[0], "bogus-name");
    EXPECT_FALSE(PromoteLanguage(names.data(), 2, "de_DE", true));
}

TEST(Locale, OsPreferenceText) {
    {
        lftest::ScopedEnv lang("LANG", "en_US.UTF-8");
        lftest::ScopedEnv languages("LANGUAGE", "en:fr_CA:de-DE:kok:caf\xc3\xa9");
        EXPECT_EQ(getOsLangPref(), "en-US;fr_CA;de-DE;kok-US");
        EXPECT_EQ(getFlavoredOsLangPref(), getOsLangPref());

        const char* names[] = {"de_DE", "fr_FR", "en_GB", "en_US", nullptr};
        EXPECT_EQ(MuiSortLocalesFlavoredTop(names), 4u);
        EXPECT_STREQ(names[0], "en_US");
        EXPECT_STREQ(names[1], "en_GB");
        EXPECT_STREQ(names[2], "fr_FR");  // through the base language of fr_CA
        EXPECT_STREQ(names[3], "de_DE");
    }
    {
        lftest::ScopedEnv lang("LANG", "en_US@rg=gbzzzz");
        lftest::ScopedEnv languages("LANGUAGE", "en");
        EXPECT_EQ(getOsLangPref(), "en");
    }
    {
        lftest::ScopedEnv lang("LANG", "pt_BR.UTF-8");
        lftest::ScopedEnv languages("LANGUAGE", "");
        EXPECT_EQ(getOsLangPref(), "pt_BR");  // the user's locale stands alone
    }
}

TEST(Locale, ConvertToInstallerCodes) {
    struct Case {
        const char* tag;
        const char* code;  // null: no mapping
    } cases[] = {
        {"zh-Hans-CN", "zh_CN"}, {"zh-Hant-HK", "zh_TW"}, {"en-GB", "en_GB"}, {"pt-PT", "pt_BR"},
        {"es-419", "es_ES"},     {"sr", nullptr},         {"EN_gb", "en_GB"}, {"zh_hk", "zh_TW"},
        {"zh-HK", "zh_TW"},      {"nb-NO", "nb_NO"},      {"no", nullptr},    {"es-la", "es_LA"},
        {"fr-CA-xx", "fr_CA"},   {"de-AT-1996", "de_DE"}, {"", nullptr},      {"he-IL", nullptr},
    };
    for (const Case& c : cases) {
        std::string code = "kept";
        EXPECT_EQ(Convert1766ToTarvoLanguage(c.tag, code), c.code != nullptr) << c.tag;
        EXPECT_EQ(code, c.code ? c.code : "kept") << c.tag;
    }
    EXPECT_EQ(AMBRELUtils::LocalizationUtils::GetTarvoLanguageConversionTable().size(), 111u);
}

TEST(Locale, OsLocale) {
    struct Case {
        const char *languages, *lang, *in, *out;
    } cases[] = {
        {"he:en_GB", "he_IL.UTF-8", "", "en_IL"},
        {"he-IL:en-GB", "he_IL.UTF-8", "", "en_GB"},
        {"ar", "ar_MA.UTF-8", "", "fr_MA"},
        {"AR", "ar_dz", "", "fr_MA"},
        {"ar", "ar_SA.UTF-8", "", "en_AE"},
        {"sr", "sr_RS.UTF-8", "de_DE", "de_DE"},
        {"sr", "sr_RS.UTF-8", "", "en_US"},
        {"sr:pt-PT", "sr_RS", "", "pt_BR"},
        {"", "fr_CA.UTF-8", "", "fr_CA"},
        {"", "C", "", "en_US"},
    };
    for (const Case& c : cases) {
        lftest::ScopedEnv languages("LANGUAGE", c.languages);
        lftest::ScopedEnv lang("LANG", c.lang);
        std::string locale = c.in;
        EXPECT_TRUE(GetOSLocale(locale));
        EXPECT_EQ(locale, c.out) << c.languages << " / " << c.lang;
    }
}

}  // namespace

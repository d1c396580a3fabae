#include "utils/QVProperty.h"

#include <gtest/gtest.h>

namespace {

TEST(PropertyMap, Expansion) {
    QVProperty p;
    p.setProperty("A", "x[B]y");
    p.setProperty("B", "z");
    p.setProperty("P", "<<ERROR>>");
    p.setProperty("L", "[L]");
    struct Case {
        const char* in;
        bool ok;
        const char* out;
    } cases[] = {
        {"[A]", true, "xzy"},
        {"[missing]/dir", false, "[missing]/dir"},
        {"[missing][B]", false, "[missing]z"},
        {"[B]-[P]", false, "z-[P]"},  // the marker stops at once
        {"[L]", true, "[L]"},         // 32 rounds, then stop
        {"a]b[B]", true, "a]bz"},
        {"x[B", true, "x[B"},
        {"[]", false, "[]"},
        {"[[B]]", false, "[z]"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(p.expand(text), c.ok) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
        EXPECT_EQ(p.expand(std::string(c.in)), c.out);
    }
    // Exactly 32 rounds: a value that grows by one letter per round shows how many ran.
    p.setProperty("M", "[M]x");
    std::string growing = "[M]";
    EXPECT_TRUE(p.expand(growing));
    EXPECT_EQ(growing, "[M]" + std::string(32, 'x'));
    EXPECT_EQ(p.getExpandedProperty("A"), "xzy");
    EXPECT_EQ(p.getExpandedProperty("nothing"), "");
}

TEST(PropertyMap, LookupAndCase) {
    QVProperty p;
    p.setProperty("InstallDir", "/opt");
    std::string value = "kept";
    EXPECT_FALSE(p.getProperty("INSTALLDIR", value));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(p.getProperty("unknown"), "");
    EXPECT_EQ(p.getAllProperties().size(), 1u);  // a miss adds nothing

    p.setProperty("installdir", "/usr");
    p.setProperty("Other", "o");
    p.setIgnoreCase(true);  // collisions keep the name last in byte order: "installdir"
    EXPECT_EQ(p.getAllProperties(), (QVProperty::PropertyMap{{"installdir", "/usr"}, {"other", "o"}}));
    EXPECT_TRUE(p.getProperty("INSTALLDIR", value));
    EXPECT_EQ(value, "/usr");
    p.setProperty("NEW", "n");
    EXPECT_EQ(p.getPropertyMap().count("new"), 1u);
    p.setIgnoreCase(false);  // names stay folded
    EXPECT_EQ(p.getProperty("new"), "n");
    EXPECT_EQ(p.getProperty("NEW"), "");

    QVProperty q;
    q.setIgnoreCase(true);
    q.mergeProperties(p);
    EXPECT_EQ(q.getProperty("Other"), "o");
}

TEST(PropertyMap, InstallLanguage) {
    QVProperty p;
    EXPECT_EQ(p.getInstallLanguage(), "en_US");
    p.setProperty("InstallLang", "fr_FR,de_DE");
    EXPECT_EQ(p.getInstallLanguage(), "fr_FR");
    p.setProperty("InstallLang", "");
    EXPECT_EQ(p.getInstallLanguage(), "");
    p.setProperty("InstallLang", ",de_DE");
    EXPECT_EQ(p.getInstallLanguage(), "");
}

}  // namespace

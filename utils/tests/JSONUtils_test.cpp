#include "utils/JSONUtils.h"

#include <gtest/gtest.h>

namespace {

CiJson::Value parse(const std::string& text) {
    CiJson::Value v;
    EXPECT_TRUE(CiJson::Reader().parse(text, v)) << text;
    return v;
}

TEST(JSONUtils, PathWalk) {
    const CiJson::Value root = parse("{\"a\":{\"B\":{\"c\":\"deep\"},\"s\":\"str\",\"arr\":[1]},\"x\":7}");
    EXPECT_EQ(&JSONUtils::getJsonValueFromPath(root, ""), &root);
    EXPECT_EQ(&JSONUtils::getJsonValueFromPath(root, "."), &root);
    EXPECT_EQ(JSONUtils::getJsonValueFromPath(root, "a.b.C").asString(), "deep");
    EXPECT_EQ(JSONUtils::getJsonValueFromPath(root, "a..b.c").asString(), "deep");  // empty pieces skipped
    EXPECT_EQ(JSONUtils::getJsonValueFromPath(root, "a.s.more").asString(), "str");  // stops at a non-object
    EXPECT_TRUE(JSONUtils::getJsonValueFromPath(root, "a.arr.b").isArray());
    EXPECT_TRUE(JSONUtils::getJsonValueFromPath(root, "a.none.c").isNull());
    EXPECT_EQ(JSONUtils::getJsonValueFromPath(root, "x").asInt(), 7);  // one-character paths walk normally
    EXPECT_EQ(JSONUtils::getJsonValueFromPath(root, "x.").asInt(), 7);
}

TEST(JSONUtils, ValueTexts) {
    const CiJson::Value root =
        parse("{\"r\":2.0,\"n\":-0.25,\"u\":18446744073709551615,\"i\":-3,\"s\":\"t\",\"b\":false,\"z\":null,"
              "\"o\":{\"a\":1,\"b\":[2,3]},\"e\":[],\"m\":[[],\"\",{\"k\":\"\"},4]}");
    struct Case {
        const char* path;
        bool expand, ok;
        const char* out;
    } cases[] = {
        {"r", false, true, "2.000"},
        {"n", false, true, "-0.250"},
        {"u", false, true, "18446744073709551615"},
        {"i", false, true, "-3"},
        {"s", false, true, "t"},
        {"b", false, true, "false"},
        {"z", false, true, ""},
        {"packageName", false, true, ""},
        {"o", false, false, "prior"},
        {"o", true, false, "prior{|}a=1{|}b=2{|}3"},
        {"e", true, false, "prior"},
        {"m", true, false, "prior{|}k{|}4"},
    };
    for (const Case& c : cases) {
        std::string out = "prior";
        EXPECT_EQ(JSONUtils::jsonGetValue(root, out, c.path, c.expand), c.ok) << c.path;
        EXPECT_EQ(out, c.out) << c.path;
    }
    std::string fresh;
    JSONUtils::jsonGetValue(root, fresh, "o", true);
    EXPECT_EQ(fresh, "a=1{|}b=2{|}3");
}

TEST(JSONUtils, Maps) {
    const CiJson::Value root = parse("{\"a\":\"x\",\"b\":{\"c\":1},\"d\":null,\"e\":[1],\"sub\":{\"k\":true}}");
    std::map<std::string, std::string> out = {{"a", "old"}, {"keep", "1"}};
    EXPECT_TRUE(JSONUtils::jsonGetMap(root, out, "", 0));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"a", "x"}, {"d", ""}, {"keep", "1"}}));

    out.clear();
    EXPECT_TRUE(JSONUtils::jsonGetMap(root, out, "", JSONUtils::kJsonMapPrefixKeys));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{".a", "x"}, {".d", ""}}));
    out.clear();
    EXPECT_TRUE(JSONUtils::jsonGetMap(root, out, "sub", JSONUtils::kJsonMapPrefixKeys | 1));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"sub.k", "true"}}));

    out = {{"kept", "1"}};
    EXPECT_FALSE(JSONUtils::jsonGetMap(root, out, "e", 0));
    EXPECT_FALSE(JSONUtils::jsonGetMap(root, out, "a", 0));
    EXPECT_FALSE(JSONUtils::jsonGetMap(parse("{\"only\":[1]}"), out, "", 0));  // nothing scalar to store
    EXPECT_FALSE(JSONUtils::jsonGetMap(parse("{}"), out, "", 0));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"kept", "1"}}));
}

}  // namespace

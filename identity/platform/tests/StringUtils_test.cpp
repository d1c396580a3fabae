#include "identity/platform/StringUtils.h"

#include <gtest/gtest.h>

#include "identity/frame/GenericUtils.h"

namespace {

using tarvo::ryx::internal::GenericUtils;
using tarvo::ryx::internal::StringUtils;
using Pieces = std::vector<std::string>;

TEST(RyxStrings, SplitKeepsInnerAndLeadingEmptyPieces) {
    struct Case {
        const char* text;
        const char* delimiter;
        Pieces expected;
    } cases[] = {
        {"a,,b,", ",", {"a", "", "b"}}, {",a", ",", {"", "a"}}, {"", ",", {""}},
        {"abc", ",", {"abc"}},          {",", ",", {""}},       {"a1b22c", "[0-9]+", {"a", "b", "c"}},
        {"a(b", "(", {"a(b"}},  // a delimiter that does not compile never matches
    };
    for (const Case& c : cases) EXPECT_EQ(StringUtils::Split(c.text, c.delimiter), c.expected) << c.text;
}

TEST(RyxStrings, QueryStringsBothWays) {
    StringUtils::Pairs pairs{{"keep", "me"}};
    EXPECT_TRUE(StringUtils::ConvertQueryStringToVectorPair("a=1&b&c=2=3&=4", &pairs));
    EXPECT_EQ(pairs, (StringUtils::Pairs{{"keep", "me"}, {"a", "1"}, {"", "4"}}));
    EXPECT_TRUE(StringUtils::ConvertQueryStringToVectorPair("", &pairs));
    EXPECT_EQ(pairs.size(), 3u);
    EXPECT_FALSE(StringUtils::ConvertQueryStringToVectorPair("a=1", nullptr));

    std::string query = "x=1";
    const StringUtils::Pairs out{{"a b", "c&d"}, {"e", ""}};
    EXPECT_TRUE(StringUtils::ConvertPairVectorToQueryString(&out, query));
    EXPECT_EQ(query, "x=1&a+b=c%26d&e=");
    std::string fresh;
    EXPECT_TRUE(StringUtils::ConvertPairVectorToQueryString(&out, fresh));
    EXPECT_EQ(fresh, "a+b=c%26d&e=");
    const StringUtils::Pairs none;
    EXPECT_TRUE(StringUtils::ConvertPairVectorToQueryString(&none, query));
    EXPECT_EQ(query, "x=1&a+b=c%26d&e=");
    EXPECT_FALSE(StringUtils::ConvertPairVectorToQueryString(nullptr, query));
}

TEST(RyxStrings, UrlDecodingUndoesTheEncoding) {
    const std::string bytes = "a b/c&d=e%f\xc3\xa9~";
    std::string encoded;
    StringUtils::UrlEncodeString(bytes, encoded);
    EXPECT_EQ(StringUtils::UrlDecodeString(encoded), bytes);
    // Upper-case digits decode; a "%" without two hex digits is kept.
    EXPECT_EQ(StringUtils::UrlDecodeString("%2F%2f%zz%4"), "//%zz%4");
    EXPECT_EQ(StringUtils::UrlDecodeString("%"), "%");
}

TEST(RyxStrings, CompareAndConversions) {
    EXPECT_TRUE(StringUtils::CompareStr("AbC", "abc"));
    EXPECT_FALSE(StringUtils::CompareStr("ab", "abc"));
    EXPECT_FALSE(StringUtils::CompareStr("abd", "abc"));
    EXPECT_TRUE(StringUtils::CompareStr("", ""));

    std::string out = "old";
    EXPECT_FALSE(StringUtils::UTF8ToNative(static_cast<const char*>(nullptr), out));
    EXPECT_FALSE(StringUtils::NSStrToUTF8(nullptr, out));
    EXPECT_EQ(out, "old");
    EXPECT_TRUE(StringUtils::UTF8ToNative("€", out));
    EXPECT_EQ(out, "€");
    EXPECT_TRUE(StringUtils::NativeToUTF8(std::string("x\0y", 3), out));
    EXPECT_EQ(out, std::string("x\0y", 3));

    EXPECT_TRUE(StringUtils::IsValidUTF8("a€\xf0\x9f\x98\x80"));
    for (const char* bad :
         {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        EXPECT_FALSE(StringUtils::IsValidUTF8(bad)) << bad;
    }
}

TEST(RyxStrings, PercentEncoding) {
    std::string out;
    EXPECT_TRUE(StringUtils::UrlEncodeString("a b/€", out));
    EXPECT_EQ(out, "a+b%2f%e2%82%ac");
    EXPECT_TRUE(StringUtils::UrlEncodeString("-._~AZaz09!*'()", out));
    EXPECT_EQ(out, "a+b%2f%e2%82%ac-._~AZaz09%21%2a%27%28%29");  // appended
    EXPECT_TRUE(StringUtils::UrlEncodeString("", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(StringUtils::UrlEncodeString(std::string("a\0b", 3), out));
    EXPECT_EQ(out, "a");  // stops at the first zero byte

    std::string appended = "q=";
    EXPECT_TRUE(GenericUtils::EncodeUrl("a b", appended));
    EXPECT_EQ(appended, "q=a+b");
    EXPECT_TRUE(GenericUtils::EncodeUrl("", appended));
    EXPECT_TRUE(GenericUtils::EncodeUrl(nullptr, appended));
    EXPECT_EQ(appended, "q=a+b");
    EXPECT_EQ(StringUtils::ConvertToHex(static_cast<char>(0xfa)), 'a');
}

}  // namespace

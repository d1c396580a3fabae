#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <regex>

#include "testing/support/ScratchDir.h"
#include "utils/tests/LogCapture.h"
#include "utils/URLUtils.h"

namespace {

TEST(StringUtils, Base64Table) {
    struct Case {
        const char* in;
        bool ok;
        std::string out;
    } cases[] = {
        {"QQ==", true, "A"},
        {"QQ=", false, ""},
        {"Q===", false, ""},
        {"QUJD\nREVG", true, "ABCDEF"},
        {"QU-JD.RE VG", true, "ABCDEF"},              // characters below "/" are skipped
        {"QUI=", true, "AB"},
        {"QQ==QUJD", true, std::string("A") + "ABC"},  // groups after padding still decoded
        {"=QQQ", false, ""},
        {"Q=QQ", false, ""},
        {"QQ=Q", false, ""},
        {"::::", true, std::string(3, '\0')},  // in-range non-alphabet characters count as 0
        {"QUJ", false, ""},
    };
    for (const Case& c : cases) {
        std::string out = "unchanged";
        EXPECT_EQ(StringUtils::DecodeBase64Data(c.in, 1, out), c.ok) << c.in;
        EXPECT_EQ(out, c.ok ? c.out : "unchanged") << c.in;
    }
}

TEST(StringUtils, Base64EncodingRoundTrips) {
    const std::pair<std::string, std::string> known[] = {
        {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {std::string("\0\xff\xfe", 3), "AP/+"}};
    for (const auto& k : known) {
        std::string out = "stale";
        EXPECT_TRUE(StringUtils::EncodeBase64Data(k.first, out));
        EXPECT_EQ(out, k.second);
    }
    std::string bytes;
    for (int i = 0; i < 600; ++i) bytes.push_back(static_cast<char>((i * 37) & 0xFF));
    for (size_t n = 1; n <= bytes.size(); n += 7) {
        std::string encoded, decoded;
        StringUtils::EncodeBase64Data(bytes.substr(0, n), encoded);
        EXPECT_EQ(
            encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
        ASSERT_TRUE(
            StringUtils::DecodeBase64Data(encoded.c_str(), static_cast<int>(encoded.size()), decoded));
        EXPECT_EQ(decoded, bytes.substr(0, n));
    }
}

TEST(StringUtils, Base64BufferFormAndLogging) {
    unsigned char* buffer = nullptr;
    int size = -1;
    ASSERT_TRUE(StringUtils::DecodeBase64Data("QUJD", 4, &buffer, size));
    ASSERT_EQ(size, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "ABC");
    delete[] buffer;

    buffer = nullptr;
    EXPECT_TRUE(StringUtils::DecodeBase64Data("", 1, &buffer, size));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer, nullptr);

    std::vector<std::string>& lines = lftest::LogCapture::lines();
    lftest::LogCapture capture;
    std::string out;
    EXPECT_FALSE(StringUtils::DecodeBase64Data(nullptr, 4, out));
    EXPECT_FALSE(StringUtils::DecodeBase64Data("QQ==", 0, out));
    EXPECT_FALSE(StringUtils::DecodeBase64Data("QQ=", 3, &buffer, size));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "40|AMBRELUtils|StringUtils|Invalid arguments to utilDecodeBase64Data.");
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(lines[2], "40|AMBRELUtils|StringUtils|Failed to decode from base 64.");
}

TEST(StringUtils, NumberParsing) {
    EXPECT_EQ(StringUtils::NativeStringToLong("0x1F"), 31);
    EXPECT_EQ(StringUtils::NativeStringToLong("0X1f"), 31);
    EXPECT_EQ(StringUtils::NativeStringToLong("010"), 10);
    EXPECT_EQ(StringUtils::NativeStringToLong("abc"), 0);
    EXPECT_EQ(StringUtils::NativeStringToLong(""), 0);
    EXPECT_EQ(StringUtils::NativeStringToLong(" -42x"), -42);
    EXPECT_EQ(StringUtils::NativeStringToLong("9223372036854775807"), 9223372036854775807LL);

    EXPECT_EQ(StringUtils::NativeStringToInt("  -12abc"), -12);
    EXPECT_EQ(StringUtils::NativeStringToInt("+7"), 7);
    EXPECT_EQ(StringUtils::NativeStringToInt("x1"), 0);
    EXPECT_EQ(StringUtils::NativeStringToInt("99999999999"), 2147483647);  // saturates, no overflow
    EXPECT_EQ(StringUtils::NativeStringToInt("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(StringUtils::UTF8ToLong("-9223372036854775808", nullptr), -9223372036854775807LL - 1);
    EXPECT_EQ(StringUtils::UTF8ToInt("0x10"), 0);

    std::string text;
    StringUtils::DoubleToNativeString(100.0, text);
    EXPECT_EQ(text, "100.000000");
    StringUtils::LongToNativeString(-5000000000LL, text);
    EXPECT_EQ(text, "-5000000000");
}

TEST(StringUtils, ReplaceSplitCombine) {
    std::string s = "aaaa";
    StringUtils::Replace(s, "aa", "a");
    EXPECT_EQ(s, "aa");
    s = "ab";
    StringUtils::Replace(s, "a", "aa");  // inserted text is not searched again
    EXPECT_EQ(s, "aab");
    StringUtils::Replace(s, "", "x");
    EXPECT_EQ(s, "aab");

    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b", {"a", "", "b"}}, {"a,", {"a", ""}}, {",a", {"", "a"}}, {"", {}}, {"abc", {"abc"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out = {"stale"};
        EXPECT_EQ(StringUtils::SplitStrings(out, c.text, ","), static_cast<int>(c.pieces.size())) << c.text;
        EXPECT_EQ(out, c.pieces) << c.text;
        EXPECT_EQ(StringUtils::SplitStrings(c.text, ","), c.pieces);
    }
    EXPECT_EQ(StringUtils::SplitStrings("a::b", "::"), (std::vector<std::string>{"a", "b"}));

    EXPECT_EQ(StringUtils::CombineStrings({"one"}, ","), "one");
    EXPECT_EQ(StringUtils::CombineStrings({}, ","), "");
    std::string joined;
    StringUtils::CombineStrings(joined, {"a", "b", "c"}, ", ");
    EXPECT_EQ(joined, "a, b, c");

    EXPECT_EQ(StringUtils::ToUpper("abc\xc3\xa9Z"), "ABC\xc3\xa9Z");
    EXPECT_EQ(StringUtils::ToLower("ABC\xc3\x89z"), "abc\xc3\x89z");
}

TEST(StringUtils, Versions) {
    StringUtils::PackageVersion a, b;
    StringUtils::GetPackageVersionFromPackageVersionString("6.2.0.554.0", a);
    StringUtils::GetPackageVersionFromPackageVersionString("6.10.0.0.0", b);
    EXPECT_EQ(StringUtils::ComparePackageVersion(a, b), -1);
    EXPECT_EQ(StringUtils::ComparePackageVersion(b, a), 1);
    EXPECT_EQ(StringUtils::ComparePackageVersion(a, a), 0);

    StringUtils::PackageVersion partial;
    partial.fields[2] = 9;
    partial.fields[4] = 8;
    StringUtils::GetPackageVersionFromPackageVersionString("6.2", partial);  // only the first two fields
    std::string text;
    StringUtils::GetPackageVersionStringFromPackageVersion(partial, text);
    EXPECT_EQ(text, "6.2.9.0.8");
    StringUtils::GetPackageVersionFromPackageVersionString("1.2.3.4.5.6", partial);
    StringUtils::GetPackageVersionStringFromPackageVersion(partial, text);
    EXPECT_EQ(text, "1.2.3.4.5");

    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"1.2", "1.10", -1}, {"1.0", "1.0.0", -1}, {"1.0", "1.0", 0}, {"10.2", "9.12", 1}, {"", "0", -1}, {"2", "", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtils::CompareNumericalVersionStrings(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(GetVersionAsArray("1.0x10.3"), (std::vector<long long>{1, 16, 3}));
}

TEST(StringUtils, GuidsAreRandomVersion4) {
    const std::regex shape("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::string first, second;
    ASSERT_TRUE(StringUtils::GUIDString(first));
    ASSERT_TRUE(StringUtils::GUIDString(second));
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_TRUE(std::regex_match(second, shape)) << second;
}

TEST(StringUtils, LastErrorString) {
    EXPECT_EQ(StringUtils::GetLastErrorString(2), "Error 2 No such file or directory");
    errno = 13;
    EXPECT_EQ(StringUtils::GetLastErrorString(-1), "Error 13 Permission denied");
}

TEST(StringUtils, UrlCoding) {
    std::string s = "a b/:?#[]@$&+,;=%\xc3\xa9-_.!~*'()Z9";
    ASSERT_TRUE(StringUtils::GetURLEncodedString(s));
    EXPECT_EQ(s, "a%20b%2F%3A%3F%23%5B%5D%40%24%26%2B%2C%3B%3D%25%C3%A9-_.!~*'()Z9");
    ASSERT_TRUE(StringUtils::GetURLDecodedString(s));
    EXPECT_EQ(s, "a b/:?#[]@$&+,;=%\xc3\xa9-_.!~*'()Z9");

    std::string bad = "x\xff";
    EXPECT_FALSE(StringUtils::GetURLEncodedString(bad));
    EXPECT_EQ(bad, "x\xff");
    std::string out = "kept";
    EXPECT_FALSE(StringUtils::GetURLEncodedString(bad, out));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(StringUtils::GetURLEncodedString("a&b", out));
    EXPECT_EQ(out, "a%26b");

    std::string undecodable = "a%FFb";
    EXPECT_FALSE(StringUtils::GetURLDecodedString(undecodable));
    EXPECT_EQ(undecodable, "a%FFb");
    std::string loose = "%4+%zz%41%";
    EXPECT_TRUE(StringUtils::GetURLDecodedString(loose));
    EXPECT_EQ(loose, "%4+%zzA%");
}

// The installer's one UTF-8 validator (the URL coders and the file reader use it).
TEST(StringUtils, Utf8Validation) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {std::string("a\0b", 3), true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"caf\xE9", false},             // Latin-1
        {"\xC3", false},                // cut at the end
        {"\xE2\x82", false},
        {"\xC0\xAF", false},           // overlong
        {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(StringUtils::IsValidUTF8(c.text), c.valid) << c.text;
}

TEST(StringUtils, QueryParams) {
    std::map<std::string, std::string> params;
    EXPECT_FALSE(StringUtils::GetURLQueryParamsList("", params));
    EXPECT_TRUE(StringUtils::GetURLQueryParamsList("http://h/p", params));
    EXPECT_TRUE(params.empty());
    EXPECT_TRUE(StringUtils::GetURLQueryParamsList("http://h/p?a=1&b&c=x=y&a=2#f%20", params));
    EXPECT_EQ(params, (std::map<std::string, std::string>{{"a", "2#f%20"}, {"c", "x"}}));  // fragment not cut
    params.clear();
    StringUtils::GetURLQueryParamsList("http://h/p?a=1&b", params);
    EXPECT_EQ(params, (std::map<std::string, std::string>{{"a", "1"}}));
}

TEST(StringUtils, AddQueryParamsToUrl) {
    using AMBRELUtils::URLUtils::addQueryParamsToUrl;
    const std::multimap<std::string, std::string> ab = {{"a", "1"}, {"b", "2"}};
    EXPECT_EQ(addQueryParamsToUrl("http://h/p#frag", ab, false), "http://h/p?a=1&b=2#frag");
    EXPECT_EQ(addQueryParamsToUrl("http://h/p?x=9", ab, false), "http://h/p?x=9&a=1&b=2");
    EXPECT_EQ(addQueryParamsToUrl("http://h/p?flag", ab, false), "http://h/p?flag&a=1&b=2");
    EXPECT_EQ(addQueryParamsToUrl("http://h/p?", ab, false), "http://h/p?a=1&b=2");
    EXPECT_EQ(addQueryParamsToUrl("http://h/p?a=0", ab, false), "http://h/p?a=0&a=1&b=2");
    EXPECT_EQ(addQueryParamsToUrl("http://h/p?a=0", ab, true), "http://h/p?a=1&b=2");
    EXPECT_EQ(addQueryParamsToUrl("http://h/p", {{"q", "a b"}}, false), "http://h/p?q=a b");  // never encodes
    const std::multimap<std::string, std::string> repeated = {{"n", "1"}, {"n", "2"}};
    EXPECT_EQ(addQueryParamsToUrl("u", repeated, false), "u?n=1&n=2");
}

TEST(StringUtils, GunzipRequiresCompleteStream) {
    lftest::ScratchDir dir;
    const std::string gz = dir / "f.gz";
    ASSERT_EQ(std::system(("printf hello | gzip > '" + gz + "'").c_str()), 0);
    const std::string packed = lftest::ReadFile(gz);

    std::string out;
    ASSERT_TRUE(StringUtils::GunzipString(packed, out));
    EXPECT_EQ(out, "hello");

    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    lftest::WriteFile(dir / "big", big);
    ASSERT_EQ(std::system(("gzip -k '" + (dir / "big") + "'").c_str()), 0);
    ASSERT_TRUE(StringUtils::GunzipString(lftest::ReadFile(dir / "big.gz"), out));  // grows far past the input size
    EXPECT_EQ(out, big);
    // A limit holds the output: exactly the size inflates, one byte less does not.
    const std::string bigPacked = lftest::ReadFile(dir / "big.gz");
    out.clear();
    EXPECT_TRUE(StringUtils::GunzipString(bigPacked, out, big.size()));
    EXPECT_EQ(out, big);
    out = "previous";
    EXPECT_FALSE(StringUtils::GunzipString(bigPacked, out, big.size() - 1));
    EXPECT_FALSE(StringUtils::GunzipString(packed, out, 0));
    EXPECT_EQ(out, "previous");

    out = "previous";
    EXPECT_TRUE(StringUtils::GunzipString("", out));
    EXPECT_EQ(out, "");

    // A truncated stream, damaged data or text that is not gzip never pass for
    // a complete answer, and leave the output alone.
    out = "previous";
    EXPECT_FALSE(StringUtils::GunzipString(packed.substr(0, packed.size() - 6), out));
    EXPECT_FALSE(StringUtils::GunzipString("not gzip at all", out));
    std::string damaged = packed;
    damaged[12] = static_cast<char>(damaged[12] ^ 0x55);
    EXPECT_FALSE(StringUtils::GunzipString(damaged, out));
    EXPECT_EQ(out, "previous");
}

}  // namespace

/*
 * Pins down a JSON value type together with its reader and writer, by parsing short texts or
 * building values in code and then comparing typed accessors or the exact written text. The helper
 * parse turns a reader failure into a test failure that quotes the reader's messages, and write
 * gives the compact form, which ends in a newline.
 */
#include "utils/CiJson.h"

#include <gtest/gtest.h>

namespace {

CiJson::Value parse(const std::string& text) {
    CiJson::Value v;
    CiJson::Reader reader;
    // EXPECT is needed here: the ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(reader.parse(text, v)) << text << ": " << reader.getFormattedErrorMessages();
    return v;
}

std::string write(const CiJson::Value& v) { return CiJson::FastWriter().write(v); }

TEST(CiJson, MemberNamesIgnoreCase) {
    CiJson::Value v = parse("{\"id\":1,\"ID\":2}");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v.getMemberNames(), CiJson::Value::Members{"id"});  // first spelling
    EXPECT_EQ(v["Id"].asInt(), 2);                               // last value

    v = parse("{\"Locale\":\"fr_FR\"}");
    EXPECT_EQ(v["locale"].asString(), "fr_FR");
    EXPECT_TRUE(v.isMember("LOCALE"));
    const CiJson::Value& constant = v;
    EXPECT_TRUE(constant["missing"].isNull());
    EXPECT_EQ(constant.size(), 1u);  // const lookup adds nothing

    v["LOCALE"] = "de_DE";  // insertion keeps the stored spelling
    EXPECT_EQ(write(v), "{\"Locale\":\"de_DE\"}\n");
    EXPECT_TRUE(v.removeMember("locale"));
    EXPECT_TRUE(v.empty());
}

TEST(CiJson, WriterOrdersMembersCaseInsensitively) {
    CiJson::Value v(CiJson::objectValue);
    v["aB"] = 1;
    v["a_b"] = 2;
    v["B"] = true;
    v["a"] = CiJson::Value();
    // Names compare as lower case: '_' (0x5F) sorts before 'b' (0x62), so a_b precedes aB. Folding
    // to upper case would reverse them, since 'B' is 0x42.
    EXPECT_EQ(write(v), "{\"a\":null,\"a_b\":2,\"aB\":1,\"B\":true}\n");
    EXPECT_EQ(write(parse("{\"Zed\":1,\"alpha\":[1,2.5,\"x\"],\"Beta\":{}}")),
              "{\"alpha\":[1,2.5,\"x\"],\"Beta\":{},\"Zed\":1}\n");
}

TEST(CiJson, ScalarsAndStrings) {
    CiJson::Value v = parse("[-9223372036854775808,18446744073709551615,1e400,2.0,0.1,\"\\u00e9\\ud83d\\ude00\"]");
    EXPECT_TRUE(v[0].isInt64());
    // The lowest 64-bit value is written as a subtraction because 9223372036854775808 does not fit
    // a signed literal.
    EXPECT_EQ(v[0].asInt64(), -9223372036854775807LL - 1);
    EXPECT_EQ(v[1].type(), CiJson::uintValue);
    EXPECT_EQ(v[1].asUInt64(), 18446744073709551615ULL);
    EXPECT_TRUE(v[2].isDouble());
    EXPECT_EQ(v[5].asString(), "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(write(v),
              "[-9223372036854775808,18446744073709551615,1e+9999,2.0,0.10000000000000001,"
              "\"\\u00e9\\ud83d\\ude00\"]\n");
    CiJson::Value s("q\"\\/\n\x01");
    EXPECT_EQ(write(s), "\"q\\\"\\\\/\\n\\u0001\"\n");
    // The byte 0xff cannot occur in UTF-8, so the replacement character is written in its place.
    EXPECT_EQ(write(CiJson::Value("bad\xff")), "\"bad\\ufffd\"\n");
    EXPECT_EQ(CiJson::Value("text").asInt(), 0);  // no throwing conversions
    EXPECT_EQ(CiJson::Value(3.9).asInt(), 3);
}

TEST(CiJson, ReaderAcceptsCommentsAndRejectsBadText) {
    CiJson::Value v = parse("// lead\n{ /* a */ \"a\" : 1 , \"b\":[ ] } // tail");
    EXPECT_EQ(v["a"].asInt(), 1);
    EXPECT_TRUE(parse("42").isIntegral());

    for (const char* bad : {"", "{oops", "{\"a\":}", "[1,]", "{\"a\" 1}", "\"open", "01x", "{} x", "[1 2]",
                            "/* open", "\"\\q\"", "\"\\ud800\"", "tru"}) {
        CiJson::Value kept("kept");
        CiJson::Reader reader;
        EXPECT_FALSE(reader.parse(bad, kept)) << bad;
        // A failed parse must leave the caller's value as it was.
        EXPECT_EQ(kept.asString(), "kept") << bad;
        EXPECT_FALSE(reader.getFormattedErrorMessages().empty());
    }
    std::string deep(5000, '[');
    CiJson::Value kept;
    // The brackets are balanced, so only the depth of 5000 can make this text fail.
    EXPECT_FALSE(CiJson::Reader().parse(deep + std::string(5000, ']'), kept));  // bounded nesting
}

TEST(CiJson, BuildingArraysAndObjects) {
    CiJson::Value v;
    v["list"].append(1);
    // Writing index 3 of a one-element array fills 1 and 2 with null, giving size 4.
    v["list"][3] = "x";
    EXPECT_EQ(v["list"].size(), 4u);
    EXPECT_TRUE(v["list"][1].isNull());
    const CiJson::Value& c = v;
    EXPECT_TRUE(c["list"][10].isNull());
    EXPECT_EQ(v.get("LIST", 5).size(), 4u);
    EXPECT_EQ(v.get("none", 5).asInt(), 5);
    EXPECT_EQ(parse("{\"A\":[1,{\"b\":2}]}"), parse("{\"a\":[1,{\"B\":2}]}"));
    // An integer and a real number are unequal even when their values agree.
    EXPECT_NE(parse("[1]"), parse("[1.0]"));
}

}  // namespace

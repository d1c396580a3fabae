#include "identity/platform/CryptoUtility.h"

#include <gtest/gtest.h>

#include <random>

#include "identity/frame/GenericUtils.h"

namespace {

using namespace tarvo::ryx::internal;

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(RyxCodecs, DigestsAsLowerCaseHex) {
    const CryptoUtility crypto;
    std::string digest;
    ASSERT_TRUE(crypto.ComputeDataHash(CryptHashSHA256, "abc", digest));
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(crypto.ComputeDataHash(CryptHashSHA1, "abc", digest));
    EXPECT_EQ(digest, "a9993e364706816aba3e25717850c26c9cd0d89d");  // leading "0" digits of bytes kept
    ASSERT_TRUE(crypto.ComputeDataHash(CryptHashSHA512, "abc", digest));
    EXPECT_EQ(digest.size(), 128u);
    EXPECT_EQ(digest.substr(0, 16), "ddaf35a193617aba");
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);

    std::string untouched = "keep";
    EXPECT_FALSE(crypto.ComputeDataHash(CryptHashSHA256, "", untouched));
    EXPECT_FALSE(crypto.ComputeDataHash(static_cast<CryptHashAlgo>(3), "abc", untouched));
    EXPECT_EQ(untouched, "keep");

    std::string sha512;
    EXPECT_TRUE(GenericUtils::ComputeSHA512Hash("abc", sha512));
    EXPECT_EQ(sha512, digest);
    std::string encoded = "keep";
    EXPECT_FALSE(GenericUtils::ComputeSHA256HashAndEncode("", encoded));
    EXPECT_EQ(encoded, "keep");
    ASSERT_TRUE(GenericUtils::ComputeSHA256HashAndEncode("abc", encoded));
    EXPECT_EQ(encoded, "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    EXPECT_EQ(encoded.size(), 43u);
}

TEST(RyxCodecs, Base64Encoding) {
    const CryptoUtility crypto;
    EXPECT_EQ(crypto.Base64Encode(bytes("A"), 1), "QQ==");
    EXPECT_EQ(crypto.Base64Encode(bytes("AB"), 2), "QUI=");
    EXPECT_EQ(crypto.Base64Encode(bytes("ABC"), 3), "QUJD");
    EXPECT_EQ(crypto.Base64Encode(bytes(""), 0), "");
    const std::string high = "\xfb\xff\xbf";
    EXPECT_EQ(crypto.Base64Encode(bytes(high), 3), "+/+/");
    EXPECT_EQ(crypto.Base64UrlEncode(bytes(high), 3, true), "-_-_");
    EXPECT_EQ(crypto.Base64UrlEncode(bytes("A"), 1, false), "QQ");
    EXPECT_EQ(crypto.Base64UrlEncode(bytes("AB"), 2, true), "QUI=");
    EXPECT_EQ(crypto.Base64UrlEncode(bytes("AB"), 2, false), "QUI");

    // Round trips over every length 0..64 and both forms.
    std::mt19937 engine(7);
    for (unsigned length = 0; length <= 64; ++length) {
        std::string data(length, '\0');
        for (char& c : data) c = static_cast<char>(engine() & 0xff);
        const std::string padded = crypto.Base64UrlEncode(bytes(data), length, true);
        const std::string bare = crypto.Base64UrlEncode(bytes(data), length, false);
        EXPECT_EQ(padded.size() % 4, 0u);
        EXPECT_EQ(bare.find('='), std::string::npos);
        EXPECT_EQ(crypto.Base64UrlDecode(padded), data) << length;
        EXPECT_EQ(crypto.Base64UrlDecode(bare), data) << length;
        EXPECT_EQ(crypto.Base64Decode(crypto.Base64Encode(bytes(data), length)), data) << length;
    }
}

TEST(RyxCodecs, LenientDecoding) {
    const CryptoUtility crypto;
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"QQ", "A"},
        {"QQ==", "A"},
        {"Q", ""},
        {"", ""},
        {"QUJDRA=", ""},   // 7 characters ending in "="
        {"QUJDR=", ""},    // 6 characters ending in "="
        {"QUJDR", "ABC"},  // the fifth character is not used
        {"QUI", "AB"},
        {"-_-_", "\xfb\xff\xbf"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Q*==", std::string("@", 1)},  // "*" reads as 0
        {"Q Q=", std::string("@\x04", 2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crypto.Base64UrlDecode(c.text), c.expected) << c.text;
        EXPECT_EQ(crypto.Base64Decode(c.text), c.expected) << c.text;
    }
}

TEST(RyxCodecs, HexToBytes) {
    const CryptoUtility crypto;
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    unsigned int length = 99;

    ASSERT_TRUE(crypto.HexStringToBytes("abc", &out, &length));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(out[0], 0x0a);
    EXPECT_EQ(out[1], 0xbc);
    EXPECT_EQ(out[2], 0);
    delete[] out;

    ASSERT_TRUE(crypto.HexStringToBytes("", &out, &length));
    EXPECT_EQ(length, 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 0);
    delete[] out;

    for (const char* text : {"aB", "Ab"}) {
        ASSERT_TRUE(crypto.HexStringToBytes(text, &out, &length));
        EXPECT_EQ(out[0], 0xab) << text;
        delete[] out;
    }

    for (const char* bad : {"0G", "0x12", "12 3", "g", "zz"}) {
        length = 5;
        EXPECT_FALSE(crypto.HexStringToBytes(bad, &out, &length)) << bad;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0u);
    }
}

}  // namespace

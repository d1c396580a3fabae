#include <gtest/gtest.h>

#include <functional>

#include "identity/platform/DataEncryption.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"

namespace {

using namespace tarvo::ryx::internal;
using StoredValueEncryption = sdktest::SdkStorageTest;

std::string Bytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

const RYXEncryptionAlgorithm kAes = RYXEncryptionAES;
const RYXEncryptionAlgorithm kRc4 = RYXEncryptionRC4;

TEST_F(StoredValueEncryption, AesMatchesTheStandardVectorAndRoundTrips) {
    const std::string key = Bytes("000102030405060708090a0b0c0d0e0f");
    const std::string plain = Bytes("00112233445566778899aabbccddeeff");
    std::string cipher;
    ASSERT_EQ(EncryptDataWithKeyV2(plain, key, false, cipher, kAes), 0);
    ASSERT_EQ(cipher.size(), 32u);
    EXPECT_EQ(Hex(cipher.substr(0, 16)), "69c4e0d86a7b0430d8cdb78070b4c55a");
    std::string again;
    ASSERT_EQ(EncryptDataWithKeyV2(plain, key, true, again, kAes), 0);
    EXPECT_EQ(again, cipher) << "a fixed IV, and the flag changes nothing";
    std::string back = "replaced whole";
    ASSERT_EQ(DecryptDataWithKeyV2(cipher, key, false, back, kAes), 0);
    EXPECT_EQ(back, plain);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(StoredValueEncryption, OutputLengths) {
    const struct {
        RYXEncryptionAlgorithm algorithm;
        size_t keyBytes;
        size_t in;
        size_t out;
    } cases[] = {{kAes, 16, 0, 16},  {kAes, 16, 15, 16}, {kAes, 16, 16, 32},
                 {kAes, 24, 17, 32}, {kAes, 32, 33, 48}, {kRc4, 5, 0, 0}, {kRc4, 256, 1000, 1000}};
    for (const auto& c : cases) {
        const std::string key(c.keyBytes, 'k');
        const std::string plain(c.in, 'p');
        std::string cipher, back;
        ASSERT_EQ(EncryptDataWithKeyV2(plain, key, false, cipher, c.algorithm), 0) << c.in;
        EXPECT_EQ(cipher.size(), c.out) << c.in;
        ASSERT_EQ(DecryptDataWithKeyV2(cipher, key, false, back, c.algorithm), 0) << c.in;
        EXPECT_EQ(back, plain) << c.in;
    }
}

TEST_F(StoredValueEncryption, EveryAlgorithmButOneIsRc4) {
    for (int value : {0, 2, -1}) {
        std::string cipher;
        ASSERT_EQ(EncryptDataWithKeyV2("Plaintext", "Key", false, cipher, RYXEncryptionAlgorithm(value)), 0);
        EXPECT_EQ(Hex(cipher), "bbf316e8d940af0ad3") << value;
        std::string twice;
        ASSERT_EQ(EncryptDataWithKeyV2(cipher, "Key", false, twice, RYXEncryptionAlgorithm(value)), 0);
        EXPECT_EQ(twice, "Plaintext");
    }
    // The key schedule reads 256 key bytes; longer keys up to 512 give the same stream.
    std::string longKey(300, 'x'), cut, full;
    longKey[299] = 'y';
    ASSERT_EQ(EncryptDataWithKeyV2("text", longKey, false, full, kRc4), 0);
    ASSERT_EQ(EncryptDataWithKeyV2("text", longKey.substr(0, 256), false, cut, kRc4), 0);
    EXPECT_EQ(full, cut);
}

TEST_F(StoredValueEncryption, TheOlderFormGivesTheSameBytes) {
    const std::string value = "a stored value of some length";
    for (const auto& [algorithm, key] : {std::pair{kAes, std::string(32, 'a')}, std::pair{kRc4, std::string("k")}}) {
        std::string v2, older, back;
        ASSERT_EQ(EncryptDataWithKeyV2(value, key, false, v2, algorithm), 0);
        ASSERT_EQ(EncryptDataWithKey(value, key, false, older, algorithm), 0);
        EXPECT_EQ(older, v2);
        ASSERT_EQ(DecryptDataWithKey(v2, key, false, back, algorithm), 0);
        EXPECT_EQ(back, value);
    }
}

TEST_F(StoredValueEncryption, FailuresLeaveTheResultAndReportOnce) {
    const std::string key = Bytes("000102030405060708090a0b0c0d0e0f");
    std::string cipher;
    ASSERT_EQ(EncryptDataWithKeyV2("stored value", key, false, cipher, kAes), 0);
    using Fn = int (*)(const std::string&, const std::string&, bool, std::string&, const RYXEncryptionAlgorithm&);
    const struct {
        const char* what;
        Fn fn;
        std::string data;
        std::string key;
        RYXEncryptionAlgorithm algorithm;
        std::vector<std::string> event;  // sub-category, status, status code, message
    } cases[] = {
        {"another key", DecryptDataWithKeyV2, cipher, std::string(16, 'z'), kAes,
         {"447", "507", "-4304", "kCCDecodeError"}},
        {"no whole blocks", DecryptDataWithKeyV2, cipher.substr(1), key, kAes,
         {"447", "507", "-4303", "kCCAlignmentError"}},
        {"empty ciphertext", DecryptDataWithKeyV2, "", key, kAes, {"447", "507", "-4304", "kCCDecodeError"}},
        {"10-byte AES key", EncryptDataWithKeyV2, "value", std::string(10, 'k'), kAes,
         {"446", "506", "-4300", "kCCParamError"}},
        {"empty AES key", DecryptDataWithKeyV2, cipher, "", kAes, {"447", "507", "-4300", "kCCParamError"}},
        {"empty RC4 key", EncryptDataWithKeyV2, "value", "", kRc4, {"446", "506", "-4300", "kCCParamError"}},
        {"RC4 key over 512", EncryptDataWithKeyV2, "value", std::string(513, 'k'), kRc4,
         {"446", "506", "-4300", "kCCParamError"}},
        {"older form, bad key", EncryptDataWithKey, "value", std::string(10, 'k'), kAes,
         {"446", "506", "-4300", "Key creation failed: kCCParamError"}},
        {"older form, wrong padding", DecryptDataWithKey, cipher, std::string(16, 'z'), kAes,
         {"447", "507", "-4304", "Transform failed: kCCDecodeError"}},
    };
    for (const auto& c : cases) {
        calls_.clear();
        std::string result = "untouched";
        EXPECT_EQ(c.fn(c.data, c.key, false, result, c.algorithm), 1) << c.what;
        EXPECT_EQ(result, "untouched") << c.what;
        ASSERT_EQ(calls_.size(), 1u) << c.what;
        EXPECT_EQ(head(calls_[0]), (std::vector<std::string>{c.event[0], c.event[1], c.event[2], c.event[3], "-1", "1"}))
            << c.what;
        EXPECT_EQ(calls_[0].arguments[10], "0") << "a default parameter record";
    }
    const std::string log = sdkLog();
    EXPECT_EQ(count(log, "DataWithKey"), std::size(cases)) << log;
    EXPECT_NE(log.find("DecryptDataWithKeyV2 failed: kCCDecodeError"), std::string::npos) << log;
}

}  // namespace

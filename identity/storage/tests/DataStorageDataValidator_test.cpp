/*
 * Checks the size limits that DataStorageDataValidator puts on attributes, names, keys and values,
 * with cases on both sides of most limits. Each table row holds a deferred check, the expected
 * verdict and the event it should send, if one is expected. The fixture records events in calls_,
 * which is cleared before each row so that a row answers only for its own. A second test looks at
 * what refusals write to the log.
 */
#include <gtest/gtest.h>

#include <functional>

#include "identity/storage/DataStorageDataValidator.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"

namespace {

using namespace tarvo::ryx::internal;
using V = DataStorageDataValidator;
using StorageValidator = sdktest::SdkStorageTest;

// Builds n identical pairs. With the default sizes both strings are empty, so only the number of
// pairs can cause a refusal.
StorageAttributes Pairs(size_t n, size_t nameBytes = 0, size_t valueBytes = 0) {
    return StorageAttributes(n, {std::string(nameBytes, 'n'), std::string(valueBytes, 'v')});
}

TEST_F(StorageValidator, LimitsAndOversizeEvents) {
    // Verdict and event are independent: 65 pairs are refused without an event, while a file value
    // of 51201 bytes is accepted with one. Up to 51200 bytes there is no event, from 51201 to
    // 512000 it is 484, and from 512001 the value is refused with 483.
    const struct {
        const char* what;
        std::function<bool()> check;
        bool accepted;
        const char* event;  // the sub-category of the one event expected, or none
        const char* detail;
    } cases[] = {
        {"no attribute list", [] { return V::ValidateAttributes(nullptr); }, true, nullptr, nullptr},
        {"no attributes", [] { auto a = Pairs(0); return V::ValidateAttributes(&a); }, true, nullptr, nullptr},
        {"64 empty pairs", [] { auto a = Pairs(64); return V::ValidateAttributes(&a); }, true, nullptr, nullptr},
        {"65 empty pairs", [] { auto a = Pairs(65); return V::ValidateAttributes(&a); }, false, nullptr, nullptr},
        {"64 pairs of 256 bytes", [] { auto a = Pairs(64, 256, 256); return V::ValidateAttributes(&a); }, true,
         nullptr, nullptr},
        {"name of 257", [] { auto a = Pairs(1, 257, 1); return V::ValidateAttributes(&a); }, false, nullptr, nullptr},
        {"value of 257 in the last pair",
         [] {
             // The oversize value sits in the last of three pairs, so a check that looked only at
             // the first pair would wrongly accept the list.
             auto a = Pairs(3, 1, 1);
             a.back().second.assign(257, 'v');
             return V::ValidateAttributes(&a);
         },
         false, nullptr, nullptr},
        {"resource name 1", [] { return V::ValidateDataResourceName("r"); }, true, nullptr, nullptr},
        {"resource name 255", [] { return V::ValidateDataResourceName(std::string(255, 'r')); }, true, nullptr,
         nullptr},
        {"resource name 256", [] { return V::ValidateDataResourceName(std::string(256, 'r')); }, false, nullptr,
         nullptr},
        {"empty resource name", [] { return V::ValidateDataResourceName(""); }, false, nullptr, nullptr},
        {"key 513", [] { return V::ValidateDataKey(std::string(513, 'k')); }, true, nullptr, nullptr},
        {"key 514", [] { return V::ValidateDataKey(std::string(514, 'k')); }, false, nullptr, nullptr},
        {"empty key", [] { return V::ValidateDataKey(""); }, false, nullptr, nullptr},
        {"keychain value of 1 MiB", [] { return V::ValidateKeychainDataLength(std::string(1 << 20, 'd')); }, true,
         nullptr, nullptr},
        {"empty keychain value", [] { return V::ValidateKeychainDataLength(""); }, false, nullptr, nullptr},
        {"file value 1", [] { return V::ValidateFsDataLength("d"); }, true, nullptr, nullptr},
        {"file value 51200", [] { return V::ValidateFsDataLength(std::string(51200, 'd')); }, true, nullptr,
         nullptr},
        {"file value 51201", [] { return V::ValidateFsDataLength(std::string(51201, 'd')); }, true, "484", "51201"},
        {"file value 512000", [] { return V::ValidateFsDataLength(std::string(512000, 'd')); }, true, "484",
         "512000"},
        {"file value 512001", [] { return V::ValidateFsDataLength(std::string(512001, 'd')); }, false, "483",
         "512001"},
        {"empty file value", [] { return V::ValidateFsDataLength(""); }, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        calls_.clear();
        EXPECT_EQ(c.check(), c.accepted) << c.what;
        // Rows without an event also prove that none is sent, whether the input is accepted or
        // refused.
        if (!c.event) {
            EXPECT_TRUE(calls_.empty()) << c.what;
            continue;
        }
        // Stops the test here on a wrong count, because the lines below index the first call.
        ASSERT_EQ(calls_.size(), 1u) << c.what;
        EXPECT_EQ(calls_[0].kind, "storage");
        // The fourth field is the length of the value in decimal, for example 51201.
        EXPECT_EQ(head(calls_[0]), (std::vector<std::string>{c.event, "503", "-1", c.detail, "-1", "1"})) << c.what;
        EXPECT_EQ(calls_[0].arguments[10], "1") << "storage location: the file store";
        EXPECT_EQ(calls_[0].arguments.back(), "false");
    }
}

TEST_F(StorageValidator, RefusalsAreLoggedWithoutTheValue) {
    EXPECT_FALSE(V::ValidateDataKey(std::string(514, 'k')));
    // The value is 12 + 512000 = 512012 bytes long, so the 512000 looked for in the log below is
    // the limit and not the length.
    EXPECT_FALSE(V::ValidateFsDataLength("secret-value" + std::string(512000, 's')));
    const std::string log = sdkLog();
    EXPECT_NE(log.find("514"), std::string::npos) << log;
    EXPECT_NE(log.find("512000"), std::string::npos) << log;
    // The marker opens the value, so logging even a short prefix of it would be caught.
    EXPECT_EQ(log.find("secret-value"), std::string::npos);
}

}  // namespace

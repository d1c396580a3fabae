#include "identity/telemetry/RyxIngestConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/tests/SdkScratchEnv.h"

namespace {

using namespace tarvo::ryx::internal;
using tarvo::ryx::APIStatusResult;
using tarvo::ryx::GetRyxProfileResult;
using tarvo::ryx::RyxProfile;

class IngestVocabulary : public sdktest::SdkScratchTest {
protected:
    // Lines of the SDK log that name a value without a text.
    size_t missingTextLines() const { return sdktest::countOf(sdkLog(), "No text for "); }
};

std::vector<int32_t> DefinedSubCategories() {
    const std::pair<int32_t, int32_t> ranges[] = {{1, 13},    {50, 52},   {100, 114}, {200, 205},
                                                  {300, 303}, {400, 484}, {500, 511}, {600, 606}};
    std::vector<int32_t> values;
    for (const auto& [first, last] : ranges) {
        for (int32_t v = first; v <= last; ++v) values.push_back(v);
    }
    return values;
}

TEST_F(IngestVocabulary, EveryDefinedSubCategoryHasItsOwnText) {
    const std::vector<int32_t> defined = DefinedSubCategories();
    ASSERT_EQ(defined.size(), 145u);
    std::set<std::string> texts;
    for (int32_t v : defined) {
        const std::string text = RyxIngestConfig::ConvertEnumToStr(RyxIngestEventSubCategory(v));
        EXPECT_NE(text, kRyxIngestSubCategoryFallback) << v;
        EXPECT_FALSE(text.empty()) << v;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 145u);
    EXPECT_EQ(missingTextLines(), 0u);
}

TEST_F(IngestVocabulary, ValuesOutsideTheTablesGiveTheirFallback) {
    const struct {
        std::function<std::string()> convert;
        std::string expected;
        size_t expectedLength;
        size_t lines;
        const char* line;
    } cases[] = {
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxIngestEventSubCategory(0)); },
         kRyxIngestSubCategoryFallback, 33, 1, "No text for subcategory 0"},
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxIngestEventSubCategory(399)); },
         kRyxIngestSubCategoryFallback, 33, 1, "No text for subcategory 399"},
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxIngestEventSubCategory(485)); },
         kRyxIngestSubCategoryFallback, 33, 1, "No text for subcategory 485"},
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxIngestWorkflow(0)); }, kRyxIngestUndefinedText, 9,
         1, "No text for workflow 0"},
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxIngestEventValue(0)); }, kRyxIngestUndefinedText, 9,
         1, "No text for event value 0"},
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxIngestEventValue(9)); }, kRyxIngestUndefinedText, 9,
         1, "No text for event value 9"},
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxIngestEventType(7)); }, kRyxIngestEventTypeOther, 5,
         0, ""},
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxIngestEventSubType(2)); },
         kRyxIngestEventSubTypeOther, 11, 0, ""},
        {[] { return RyxIngestConfig::ConvertEnumToStr(OperatingMode(0)); }, kRyxOperatingModeFallback, 7, 0,
         ""},
        {[] { return RyxIngestConfig::ConvertEnumToStr(OperatingMode(6)); }, kRyxOperatingModeFallback, 7, 0,
         ""},
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxIngestStorageOp(6)); }, kRyxIngestStorageOpFallback,
         28, 0, ""},
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxIngestStorageOp(8)); }, kRyxIngestStorageOpFallback,
         28, 0, ""},
        {[] { return RyxIngestConfig::ConvertEnumToStr(ZQDAndRyxWfInstalledStatus(9)); }, kRyxIngestNoneText,
         4, 0, ""},
        {[] { return RyxIngestConfig::ConvertEnumToStr(RyxStorageLocation(4)); }, kRyxIngestNoneText, 4, 0,
         ""},
    };
    for (const auto& c : cases) {
        const size_t before = missingTextLines();
        const std::string text = c.convert();
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(text.size(), c.expectedLength) << text;
        EXPECT_EQ(missingTextLines() - before, c.lines) << text;
        if (c.lines) {
            EXPECT_EQ(sdktest::countOf(sdkLog(), c.line), 1u) << c.line;
        }
    }
}

TEST_F(IngestVocabulary, ValuesInTheTablesHaveTheirOwnTextAndNoLine) {
    // The installed states' texts have fixed lengths that the receiving side relies on.
    const size_t installedLengths[] = {31, 44, 54, 44, 44, 57, 44, 34};
    for (int32_t v = 1; v <= 8; ++v) {
        EXPECT_EQ(RyxIngestConfig::ConvertEnumToStr(ZQDAndRyxWfInstalledStatus(v)).size(),
                  installedLengths[v - 1])
            << v;
    }
    std::set<std::string> kinds;
    for (int32_t v = 1; v <= 4; ++v) kinds.insert(RyxIngestConfig::ConvertEnumToStr(RyxIngestWorkflow(v)));
    for (int32_t v = 1; v <= 8; ++v) kinds.insert(RyxIngestConfig::ConvertEnumToStr(RyxIngestEventValue(v)));
    for (int32_t v = 1; v <= 5; ++v) kinds.insert(RyxIngestConfig::ConvertEnumToStr(OperatingMode(v)));
    for (int32_t v = 0; v <= 5; ++v) kinds.insert(RyxIngestConfig::ConvertEnumToStr(RyxIngestStorageOp(v)));
    for (int32_t v = 1; v <= 3; ++v) kinds.insert(RyxIngestConfig::ConvertEnumToStr(RyxStorageLocation(v)));
    kinds.insert(RyxIngestConfig::ConvertEnumToStr(RyxIngestEventType(0)));
    kinds.insert(RyxIngestConfig::ConvertEnumToStr(RyxIngestEventType(-1)));
    kinds.insert(RyxIngestConfig::ConvertEnumToStr(RyxIngestEventSubType(0)));
    kinds.insert(RyxIngestConfig::ConvertEnumToStr(RyxIngestEventSubType(1)));
    EXPECT_EQ(kinds.size(), 4u + 8 + 5 + 6 + 3 + 4);
    for (const char* fallback :
         {kRyxIngestUndefinedText, kRyxOperatingModeFallback, kRyxIngestStorageOpFallback, kRyxIngestNoneText,
          kRyxIngestEventTypeOther, kRyxIngestEventSubTypeOther}) {
        EXPECT_EQ(kinds.count(fallback), 0u) << fallback;
    }
    // The -1 of "none" is the same bit pattern as the unsigned 4294967295.
    EXPECT_EQ(RyxIngestConfig::ConvertEnumToStr(RyxIngestEventType(static_cast<int32_t>(4294967295u))),
              RyxIngestConfig::ConvertEnumToStr(RyxIngestEventTypeFailure));
    EXPECT_EQ(missingTextLines(), 0u);
}

APIStatusResult<GetRyxProfileResult> ProfileResult(const std::string& userProfile) {
    APIStatusResult<GetRyxProfileResult> result;
    RyxProfile profile(userProfile, "id", 0, 0, OperatingMode(1), "", 0);
    result.value = std::make_shared<GetRyxProfileResult>("", profile, std::error_code());
    return result;
}

TEST(IngestConfig, NothingIsPostedBeforeTelemetryHasAMode) {
    // A fresh process: the setting must not have been touched yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RyxIngestConfig* config = RyxIngestConfig::GetInstance();
            std::exit(config->GetOperatingMode() == OperatingMode(0) && !config->CanPostEvent() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(IngestConfig, OnlyModesOneAndFivePost) {
    RyxIngestConfig* config = RyxIngestConfig::GetInstance();
    const struct {
        int32_t mode;
        bool posts;
    } cases[] = {{1, true}, {2, false}, {3, false}, {4, false}, {5, true}, {0, false}, {6, false}};
    for (const auto& c : cases) {
        config->UpdateRyxIngestConfig(OperatingMode(c.mode));
        EXPECT_EQ(config->GetOperatingMode(), OperatingMode(c.mode));
        EXPECT_EQ(config->CanPostEvent(), c.posts) << c.mode;
    }
}

TEST(IngestConfig, ProfileResultsSetTheUserGuidAndAccountType) {
    RyxIngestConfig* config = RyxIngestConfig::GetInstance();
    config->UpdateRyxIngestConfig(ProfileResult(R"({"authId":"A","account_type":"T"})"));
    EXPECT_EQ(config->GetUserGuid(), "A");
    EXPECT_EQ(config->GetAccountType(), "T");

    // Nothing to read: not JSON, an empty text, no profile at all.
    config->UpdateRyxIngestConfig(ProfileResult("not json"));
    config->UpdateRyxIngestConfig(ProfileResult(""));
    config->UpdateRyxIngestConfig(APIStatusResult<GetRyxProfileResult>());
    EXPECT_EQ(config->GetUserGuid(), "A");
    EXPECT_EQ(config->GetAccountType(), "T");

    // A member of the wrong kind ends the update; the guid read before it stays.
    config->UpdateRyxIngestConfig(ProfileResult(R"({"authId":"B","account_type":{"x":1}})"));
    EXPECT_EQ(config->GetUserGuid(), "B");
    EXPECT_EQ(config->GetAccountType(), "T");
    config->UpdateRyxIngestConfig(ProfileResult("[1]"));
    EXPECT_EQ(config->GetUserGuid(), "B");

    config->UpdateRyxIngestConfig(ProfileResult(R"({"account_type":"T2"})"));
    EXPECT_EQ(config->GetUserGuid(), "");
    EXPECT_EQ(config->GetAccountType(), "T2");
}

TEST(IngestConfig, ConcurrentUpdatesNeverShowATornGuid) {
    RyxIngestConfig* config = RyxIngestConfig::GetInstance();
    const std::string a(64, 'a');
    const std::string b(64, 'b');
    config->UpdateRyxIngestConfig(ProfileResult("{\"authId\":\"" + a + "\"}"));
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const auto result = ProfileResult("{\"authId\":\"" + (t % 2 ? a : b) + "\"}");
            for (int i = 0; i < 200; ++i) config->UpdateRyxIngestConfig(result);
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const std::string guid = config->GetUserGuid();
                if (guid != a && guid != b) torn = true;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(torn);
}

}  // namespace

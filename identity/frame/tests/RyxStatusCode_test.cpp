#include "identity/frame/RyxStatusCode.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using tarvo::ryx::RyxStatusCode;
using tarvo::ryx::RyxStatusCodeCategory;

const std::string& Unknown() {
    static const std::string text = RyxStatusCodeCategory::Instance().message(999999);
    return text;
}

TEST(RyxStatusCode, CodesWithoutTextShareTheUnknownText) {
    const auto& category = RyxStatusCodeCategory::Instance();
    for (int value : {247, 13, 324, 325, 110, 12011, -1, -5, 10000, 20204}) {
        EXPECT_EQ(category.message(value), Unknown()) << value;
    }
}

TEST(RyxStatusCode, ExactlyTheFamiliesOfThePartHaveTexts) {
    const auto& category = RyxStatusCodeCategory::Instance();
    std::set<std::string> texts;
    int own = 0;
    for (int value = -10; value <= 21000; ++value) {
        const std::string text = category.message(value);
        if (text == Unknown()) continue;
        ++own;
        EXPECT_TRUE(texts.insert(text).second) << "text of " << value << " is not distinct";
        const bool listed = value == 0 || (value >= 1 && value <= 12) || (value >= 101 && value <= 109) ||
                            (value >= 201 && value <= 246) || (value >= 248 && value <= 251) ||
                            value == 255 || value == 256 || (value >= 301 && value <= 323) ||
                            (value >= 326 && value <= 328) || (value >= 401 && value <= 408) ||
                            (value >= 501 && value <= 504);
        EXPECT_TRUE(listed) << value;
    }
    EXPECT_EQ(own, 112);
    for (int value : {0, 12, 109, 256, 328, 408, 504}) {
        EXPECT_NE(category.message(value), Unknown()) << value;
        EXPECT_TRUE(tarvo::ryx::HasOwnMessage(value));
    }
}

TEST(RyxStatusCode, CategoryAndErrorCodes) {
    EXPECT_STREQ(RyxStatusCodeCategory::Instance().name(), "RyxStatusCode");
    const std::error_code made = tarvo::ryx::make_error_code(static_cast<RyxStatusCode>(5));
    const std::error_code direct = tarvo::ryx::RyxServiceClientFailure;
    EXPECT_EQ(made, direct);
    EXPECT_EQ(made.value(), 5);
    EXPECT_EQ(&made.category(), &RyxStatusCodeCategory::Instance());
    EXPECT_EQ(made.message(), RyxStatusCodeCategory::Instance().message(5));
    EXPECT_NE(made, std::error_code(5, std::generic_category()));
    EXPECT_FALSE(std::error_code(tarvo::ryx::RyxSuccess));
}

}  // namespace

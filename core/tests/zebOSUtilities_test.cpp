#include "core/zebOSUtilities.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

TEST(ZebOSUtilities, UUIDStringIsCanonicalUpperCaseAndNewEachTime) {
    std::string first, second;
    ASSERT_TRUE(zebOSUtilities::utilGetUUIDString(first));
    ASSERT_TRUE(zebOSUtilities::utilGetUUIDString(second));
    const std::regex canonical("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first, canonical)) << first;
    EXPECT_TRUE(std::regex_match(second, canonical)) << second;
    EXPECT_NE(first, second);
}

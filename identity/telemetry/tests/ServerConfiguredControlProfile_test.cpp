#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/telemetry/ServerConfiguredControlProfile.h"

namespace {

using namespace tarvo::ryx::internal;
using sdktest::countOf;

constexpr const char kSkipped[] = "Control flag part without one '=' skipped";

Json::Value parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

class ControlFlags : public sdktest::SdkScratchTest {
protected:
    static ServerConfiguredControlProfile* profile() { return ServerConfiguredControlProfile::GetInstance(); }
    size_t skipped() const { return countOf(sdkLog(), kSkipped); }
};

// A process of its own: nothing has set the flags there yet.
TEST(ControlFlagsFresh, NeverSetOrOnlyInvalidPartsGiveTheEmptyText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ServerConfiguredControlProfile* p = ServerConfiguredControlProfile::GetInstance();
            const bool empty = p->GetServerControlFlagsJsonString().empty();
            p->ConstructServerControlFlagsJson("x==1;y=");
            const bool stillEmpty = p->GetServerControlFlagsJsonString().empty();
            const bool defaults = !p->IsExternalBrowserAuthDisabled() && !p->IsKeychainReadRouteToRYXU();
            std::exit(empty && stillEmpty && defaults ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ControlFlags, HeaderValuesBecomeMembersAndBadPartsAreSkipped) {
    const struct {
        const char* header;
        const char* json;
        size_t errorLines;
    } cases[] = {
        {" a = 1 ; b=2;", R"({"a":"1","b":"2"})", 0},
        {"a=1;b=2", R"({"a":"1","b":"2"})", 0},
        {"\ta=x y\n;", R"({"a":"xy"})", 0},
        {";a=1", R"({"a":"1"})", 1},
        {"x==1;a=1", R"({"a":"1"})", 1},
        {"y=;a=1", R"({"a":"1"})", 1},
        {"=v", R"({"":"v"})", 0},
        {"a=1;a=2", R"({"a":"2"})", 0},
        {"a=1;;b=2", R"({"a":"1","b":"2"})", 1},
        {"noequals", "{}", 1},
    };
    for (const auto& c : cases) {
        const size_t before = skipped();
        profile()->ConstructServerControlFlagsJson(c.header);
        EXPECT_EQ(parse(profile()->GetServerControlFlagsJsonString()), parse(c.json)) << c.header;
        EXPECT_EQ(skipped(), before + c.errorLines) << c.header;
    }
}

TEST_F(ControlFlags, EmptyValueKeepsTheFlagsAndBlanksOnlyClearThem) {
    profile()->ConstructServerControlFlagsJson("a=1");
    profile()->ConstructServerControlFlagsJson("");
    EXPECT_EQ(parse(profile()->GetServerControlFlagsJsonString()), parse(R"({"a":"1"})"));
    // Tab-indented output of the default writer.
    EXPECT_EQ(profile()->GetServerControlFlagsJsonString(), "{\n\t\"a\" : \"1\"\n}");

    const size_t before = skipped();
    profile()->ConstructServerControlFlagsJson("  \t ");
    EXPECT_EQ(profile()->GetServerControlFlagsJsonString(), "{}");
    EXPECT_EQ(skipped(), before + 1);
}

TEST_F(ControlFlags, RoutingMaskIsReadBitByBit) {
    const struct {
        uint32_t mask;
        bool write, read, remove;
    } cases[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                 {3, true, true, false},   {4, false, false, true}, {7, true, true, true},
                 {8, false, false, false}, {0xFFFFFFF8u, false, false, false}};
    for (const auto& c : cases) {
        profile()->SetKeychainRouteToRYXU(c.mask);
        EXPECT_EQ(profile()->IsKeychainWriteRouteToRYXU(), c.write) << c.mask;
        EXPECT_EQ(profile()->IsKeychainReadRouteToRYXU(), c.read) << c.mask;
        EXPECT_EQ(profile()->IsKeychainDeleteRouteToRYXU(), c.remove) << c.mask;
    }
    EXPECT_NE(sdkLog().find("Keychain route to the helper: 8"), std::string::npos);
    profile()->SetKeychainRouteToRYXU(0);
}

}  // namespace

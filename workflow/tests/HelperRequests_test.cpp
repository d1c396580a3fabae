/*
 * Checks how message XML becomes typed helper requests, and what is then made of an external
 * installer's request. Most tests run a table of inputs through the readers and compare the result
 * flags and fields. The external installer tests go one step further: a request that was read is
 * expanded into the final argument list, or its list of success codes is matched against an exit
 * code. The expansion runs under a scratch root, so the expected folders are asked for after that
 * root is set.
 */
#include <gtest/gtest.h>

#include "core/MessageData.h"
#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "workflow/HelperRequests.h"

namespace {

TEST(HelperRequests, ProductFields) {
    // The driver text already holds an escape of its own. Wrapped as a field it is escaped once
    // more, and reading must undo just that one layer: the result still says A&amp;B, not A&B.
    const std::string driver = "<DriverInfo><ProductInfo><KORRCode>A&amp;B</KORRCode></ProductInfo></DriverInfo>";
    ProductRequest r;
    ASSERT_TRUE(readProductRequest(
        getMessageXMLForData({{"driverXMLData", driver}, {"installLocation", "/Apps/A"}, {"kovMode", "1"}}), r));
    EXPECT_EQ(r.driverText, driver);
    EXPECT_EQ(r.installLocation, "/Apps/A");
    EXPECT_EQ(r.installLanguage, "");
    EXPECT_EQ(r.kovMode, "1");
    // The element form carries the driver as the element's escaped text.
    std::string back;
    ASSERT_TRUE(getMessageFieldValue("<messageData>" + r.driverElement + "</messageData>",
                                     "/messageData/driverXMLData", back));
    EXPECT_EQ(back, driver);

    // A value that XML cannot carry as text arrives decoded.
    ASSERT_TRUE(readProductRequest(getMessageXMLForData({{"driverXMLData", std::string("a\x01", 2)}}), r));
    // r still holds the first request, so this also shows that a second read replaces the old
    // driver text.
    EXPECT_EQ(r.driverText, std::string("a\x01", 2));
}

TEST(HelperRequests, RefusedData) {
    // The product and driver readers need the driver element to be present, though it may be
    // empty. The last two readers accept any of the well-formed documents here, even one with
    // another root element.
    const struct {
        const char* data;
        bool product, driver, conflicting, launchSelf;
    } cases[] = {
        {"not xml", false, false, false, false},
        {"", false, false, false, false},
        {"<messageData><installLocation>/x</installLocation></messageData>", false, false, true, true},
        {"<messageData><driverXMLData/></messageData>", true, true, true, true},
        {"<ConflictingProcesses/>", false, false, true, true},
    };
    for (const auto& c : cases) {
        ProductRequest product;
        UpdateCheckRequest update;
        std::string driver;
        LaunchSelfRequest self;
        EXPECT_EQ(readProductRequest(c.data, product), c.product) << c.data;
        EXPECT_EQ(readDriverRequest(c.data, driver), c.driver) << c.data;
        // Shares the product column, as both readers accept and refuse the same data in these
        // cases.
        EXPECT_EQ(readUpdateCheckRequest(c.data, update), c.product) << c.data;
        EXPECT_EQ(readConflictingProcessRequest(c.data), c.conflicting) << c.data;
        EXPECT_EQ(readLaunchSelfRequest(c.data, self), c.launchSelf) << c.data;
    }
}

TEST(HelperRequests, LaunchSelfFlagIsExactlyTrue) {
    // The last three values are read without an error but leave the flag false: neither another
    // case nor "1" counts as true.
    for (const char* flag : {"true", "TRUE", "1", ""}) {
        LaunchSelfRequest r;
        ASSERT_TRUE(readLaunchSelfRequest(getMessageXMLForData({{"pipename", "p"}, {"isNonZQ", flag}}), r));
        EXPECT_EQ(r.nonZQ, std::string(flag) == "true") << flag;
        EXPECT_EQ(r.pipeName, "p");
    }
    // The description gives the size and not the content, so the password does not show: 15 + 6 +
    // 16 characters make 37.
    EXPECT_EQ(describeRequestData("<ProxyPassword>s3cret</ProxyPassword>"), "<37 bytes>");
}

TEST(HelperRequests, ExternalInstallerListsAndTokens) {
    lftest::ScratchDir scratch;
    lftest::ScopedEnv root("TRV_ROOT", scratch / "root");
    std::string programFiles;
    AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kApplications, programFiles);
    const struct {
        // Arguments are split at "#@#": an empty text gives no arguments, while a separator at the
        // end gives one last empty argument.
        const char* arguments;
        // A location wins over the default folder, as "/chosen" does in the second case. With both
        // empty, [installDir] becomes the applications folder.
        const char* location;
        const char* defaultDir;
        const char* platform;
        std::vector<std::string> expanded;
        // Follows the platform in these cases: true for osx10, false for osx10-64 and macarm64.
        bool pathTokenFlag;
    } cases[] = {
        {"a#@#[installDir]", "", "", "osx10-64", {"a", programFiles}, false},
        {"[INSTALLDIR]#@#--lang=[installLanguage]", "/chosen", "[TarvoProgramFiles]/X", "osx10", {"/chosen", "--lang=fr_FR"}, true},
        {"--to=[installDir]", "", "[TarvoProgramFiles]/Suite Helper", "macarm64", {"--to=" + programFiles + "/Suite Helper"}, false},
        // Shell characters and unknown tokens are plain text.
        {"$(id)#@#;rm -rf /#@#[nothing]#@#", "", "/d", "osx10", {"$(id)", ";rm -rf /", "[nothing]", ""}, true},
        {"", "", "", "osx10", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        ThirdPartyRequest request;
        ASSERT_TRUE(readThirdPartyRequest(
            getMessageXMLForData({{"path", "/p"}, {"arguments", c.arguments}, {"installLocation", c.location},
                                  {"installLanguage", "fr_FR"}, {"platform", c.platform},
                                  {"defaultInstallDir", c.defaultDir}}),
            request));
        EXPECT_EQ(request.path, "/p");
        const ThirdPartyCommand command = expandThirdPartyCommand(request);
        EXPECT_EQ(command.arguments, c.expanded);
        EXPECT_EQ(command.pathTokenFlag, c.pathTokenFlag);
    }
    ThirdPartyRequest request;
    EXPECT_FALSE(readThirdPartyRequest("<messageData>", request));
}

TEST(HelperRequests, ExternalInstallerSuccessCodes) {
    // An empty list accepts the nonzero codes 1 and 255. Once there is a list, an entry must be a
    // plain number: "x", "-1" and " 0" do not count as 0, and neither do the empty entries of
    // "#@#".
    const struct {
        const char* codes;
        unsigned long exitCode;
        bool success;
    } cases[] = {
        {"0#@#2", 2, true}, {"0#@#2", 0, true}, {"0#@#2", 1, false}, {"", 1, true},     {"", 255, true},
        {"x", 0, false},    {"-1", 0, false},   {" 0", 0, false},    {"0#@#", 0, true}, {"#@#", 0, false},
    };
    for (const auto& c : cases) {
        ThirdPartyRequest request;
        ASSERT_TRUE(readThirdPartyRequest(getMessageXMLForData("successExitCodes", c.codes), request));
        EXPECT_EQ(isThirdPartySuccess(request.successExitCodes, c.exitCode), c.success)
            << c.codes << " / " << c.exitCode;
    }
}

}  // namespace

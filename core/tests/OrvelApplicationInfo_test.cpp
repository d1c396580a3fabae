#include "core/OrvelApplicationInfo.h"

#include <gtest/gtest.h>

#include "core/tests/InstalledDataSupport.h"
#include "utils/XMLParser1.h"

namespace {

class OrvelInfoTest : public lftest::InstalledDataTest {};

std::string Package(const std::string& version, const std::string& manifest, const std::string& size) {
    return "<package><version>" + version + "</version><manifestUrl>" + manifest + "</manifestUrl>" +
           (size.empty() ? "" : "<assetSize>" + size + "</assetSize>") + "</package>";
}

std::string Application(const std::string& name, const std::string& packageSets, const std::string& version = "") {
    return "<application><name>" + name + "</name>" + (version.empty() ? "" : "<version>" + version + "</version>") +
           "<packageSets>" + packageSets + "</packageSets></application>";
}

std::string Document(const std::string& applications) {
    return "<applications><cdn><secure>https://cdn.example</secure></cdn>" + applications + "</applications>";
}

const std::string kLbs = Application(
    "ZQLBS", "<packageSet><packages>" + Package("4.2", "/m.xml", "10") + "</packages></packageSet>");
const std::string kApp = Application("Lumenfield",
                                     "<packageSet><packages>" + Package("9", "x", "20") + Package("9", "y", "30") +
                                         "</packages></packageSet><packageSet><packages/></packageSet>",
                                     "9.1");

TEST_F(OrvelInfoTest, ReadsBothApplications) {
    OrvelApplicationInfo info;
    ASSERT_TRUE(info.parseApplicationInfoXML(Document(kLbs + kApp)));
    EXPECT_EQ(info.packageVersion, "4.2");
    EXPECT_EQ(info.manifestUrl, "https://cdn.example/m.xml");
    EXPECT_EQ(info.applicationVersion, "9.1");
    EXPECT_EQ(info.totalAssetSize, 60);
    AMBRELUtils::XMLParser1 application;
    ASSERT_TRUE(application.initWithXMLString(info.applicationXml)) << info.applicationXml;
    std::string text;
    EXPECT_TRUE(application.stringValueForXQuery("/application/name", text));
    EXPECT_EQ(text, "Lumenfield");
    EXPECT_TRUE(application.stringValueForXQuery("/application/*[last()][self::cdn]/secure", text));
    EXPECT_EQ(text, "https://cdn.example");
    // A second parse starts the size again.
    ASSERT_TRUE(info.parseApplicationInfoXML(Document(kLbs + kApp)));
    EXPECT_EQ(info.totalAssetSize, 60);
}

TEST_F(OrvelInfoTest, AbsoluteManifestStaysAsItIs) {
    OrvelApplicationInfo info;
    const std::string lbs = Application(
        "ZQLBS", "<packageSet><packages>" + Package("1", "https://other/m.xml", "1") + "</packages></packageSet>");
    ASSERT_TRUE(info.parseApplicationInfoXML(Document(lbs + kApp)));
    EXPECT_EQ(info.manifestUrl, "https://other/m.xml");
}

TEST_F(OrvelInfoTest, TotalSizeStopsAtTheLimits) {
    struct Case {
        const char* first;
        const char* second;
        int64_t total;
    };
    for (const Case& c : {Case{"9223372036854775807", "20", INT64_MAX}, Case{"-9223372036854775808", "-1", INT64_MIN},
                          Case{"9223372036854775807", "-7", INT64_MAX - 7}}) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second);
        const std::string lbs = Application(
            "ZQLBS", "<packageSet><packages>" + Package("1", "/m.xml", c.first) + "</packages></packageSet>");
        const std::string app = Application(
            "Lumenfield", "<packageSet><packages>" + Package("9", "x", c.second) + "</packages></packageSet>", "9.1");
        OrvelApplicationInfo info;
        ASSERT_TRUE(info.parseApplicationInfoXML(Document(lbs + app)));
        EXPECT_EQ(info.totalAssetSize, c.total);
    }
}

TEST_F(OrvelInfoTest, RefusedDocuments) {
    struct Case {
        std::string xml;
        const char* line;
    } cases[] = {
        {Document(kLbs), "Invalid number of application nodes in application info xml: 1"},
        {Document(kLbs + kApp + kApp), "Invalid number of application nodes in application info xml: 3"},
        {"<applications>", "Invalid/corrupt application info xml recieved from server"},
        {Document(kLbs + Application("Other", "<packageSet><packages>" + Package("1", "z", "") +
                                                  "</packages></packageSet>")),
         "package size tag not found in application xml"},
        {Document(kLbs + "<application><packageSets/></application>"),
         "Application name tag not found in application xml"},
        {Document(kLbs + Application("Other", "")), "ZQLBS or Lumenfield application info not present"},
    };
    for (const Case& c : cases) {
        OrvelApplicationInfo info;
        EXPECT_FALSE(info.parseApplicationInfoXML(c.xml)) << c.line;
    }
    const std::string log = Log();
    for (const Case& c : cases) EXPECT_NE(log.find(c.line), std::string::npos) << c.line;
}

}  // namespace

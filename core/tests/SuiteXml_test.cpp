#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/XMLParser1.h"

namespace {

using AMBRELUtils::XMLParser1;

std::string text(const std::string& xml, const std::string& query) {
    XMLParser1 parser;
    std::string value;
    if (parser.initWithXMLString(xml)) parser.stringValueForXQuery(query, value);
    return value;
}

std::string suite(const std::string& body) { return "<?xml version=\"1.0\"?><SuiteInfo>" + body + "</SuiteInfo>"; }

std::string products(const std::string& infos) { return "<ProductInfos>" + infos + "</ProductInfos>"; }

std::string qvProduct(const std::string& qvData) {
    return "<ProductInfo><Name>Q</Name><InstallerType>QV</InstallerType><InstallData><QVData>" + qvData +
           "</QVData></InstallData></ProductInfo>";
}

std::string selfFolder() {
    std::string folder;
    getAppSelfDirectory(folder);
    return folder;
}

TEST(SuiteXml, SampleSuiteBundle) {
    ConfigXml config;
    ESDMetaData meta(&config);
    ASSERT_TRUE(meta.initWithSuiteInfoXML(std::string(LF_SOURCE_DIR) + "/testing/bundles/suite/products/SuiteInfo.xml",
                                          false));
    EXPECT_EQ(meta.name, "Lumenfield Sample Suite");
    EXPECT_EQ(meta.displayName, meta.name);  // a suite description is read as text
    EXPECT_EQ(meta.version, "2026.1");
    EXPECT_FALSE(meta.getIsNonZQ());
    EXPECT_FALSE(meta.getIsZEBRequired());
    EXPECT_TRUE(meta.getIsZQDRequired());
    EXPECT_EQ(meta.minimumSupportedRuntimeVersion, "5.4.0");
    EXPECT_EQ(meta.icons.paths.at("Size176x168"), "products/icons/suite@2x.png");
    EXPECT_EQ(meta.supportedLocales, (std::vector<std::string>{"en_US", "de_DE"}));
    ASSERT_EQ(meta.getProducts().size(), 3u);
    const SingleProductData& qv = *meta.getProducts()[0];
    const SingleProductData& marl = *meta.getProducts()[1];
    const SingleProductData& third = *meta.getProducts()[2];
    EXPECT_EQ(meta.getCurrentProduct(), &third);

    EXPECT_EQ(qv.index, 1);
    EXPECT_EQ(qv.korrCode, "LFSUITEA");
    EXPECT_EQ(qv.installSize, "120");
    EXPECT_EQ(qv.icons.paths.at("Size44x42"), "products/icons/a.png");
    EXPECT_EQ(qv.conflictingProcesses, "<ConflictingProcesses><Process>SampleA</Process></ConflictingProcesses>");
    const std::string xml = qv.properties.getProperty("driverXMLData");
    XMLParser1 parser;
    ASSERT_TRUE(parser.initWithXMLString(xml));
    int count = 0;
    void* children = parser.getChildrenNodeList(parser.getNodeForXQuery("/DriverInfo/ProductInfo"), &count);
    std::vector<std::string> tags;
    for (int i = 0; i < count; ++i) {
        std::string tag;
        parser.getNodeTag(parser.getNodeAtIndexFromNodeList(children, i), tag);
        tags.push_back(tag);
    }
    // The package folder, rewritten as absolute, moves to the end.
    EXPECT_EQ(tags, (std::vector<std::string>{"KORRCode", "VerrinVersion", "Platform", "BaseVersion", "Dependencies",
                                              "EsdDirectory"}));
    EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/EsdDirectory"), selfFolder() + "/products/SuiteProductA");
    EXPECT_EQ(text(xml, "//Dependency/EsdDirectory"), selfFolder() + "/products/SuiteProductA/core");
    EXPECT_EQ(text(xml, "count(//Dependency/BaseVersion)"), "0");
    EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/BaseVersion"), "3.0");
    EXPECT_EQ(text(xml, "//Dependency/InstallSize"), "20");

    EXPECT_EQ(marl.index, 2);
    EXPECT_EQ(marl.installerType, SingleProductData::kMARL);
    EXPECT_EQ(marl.isSelected, "false");
    EXPECT_EQ(marl.korrCode, "");
    std::string unset;
    EXPECT_FALSE(marl.properties.getProperty("driverXMLData", unset));

    EXPECT_EQ(third.index, 3);
    EXPECT_EQ(third.installerType, SingleProductData::kThirdParty);
    EXPECT_EQ(third.korrCode, "SuiteHelper");
    EXPECT_EQ(third.hideProductLaunch, "true");
    EXPECT_EQ(third.installSize, "30");
    EXPECT_EQ(third.moreInfoUrl, "https://helper.example.com/info");
    EXPECT_EQ(third.properties.getProperty("DefaultInstallDir"), "[TarvoProgramFiles]/Suite Helper");
    EXPECT_EQ(third.installCommand.arguments, (std::vector<std::string>{"--quiet", "[installDir]"}));
    EXPECT_FALSE(third.properties.getProperty("driverXMLData", unset));
    EXPECT_EQ(meta.getSelectedProductCount(), 2u);
}

TEST(SuiteXml, InstallerTypeMustBeKnown) {
    for (const char* type : {"qv", "Marl", "", "Other"}) {
        lftest::ScratchDir dir;
        lftest::WriteFile(dir / "SuiteInfo.xml",
                          suite(products("<ProductInfo><Name>A</Name><InstallerType>MARL</InstallerType></ProductInfo>"
                                         "<ProductInfo><Name>B</Name><InstallerType>" +
                                         std::string(type) + "</InstallerType></ProductInfo>")));
        ESDMetaData meta(nullptr);
        EXPECT_FALSE(meta.initWithSuiteInfoXML(dir / "SuiteInfo.xml", false)) << type;
        ASSERT_EQ(meta.getProducts().size(), 2u);
        EXPECT_EQ(meta.getProducts()[0]->index, 1);
        EXPECT_EQ(meta.getProducts()[1]->index, -1);
        EXPECT_EQ(meta.getProducts()[1]->productName, "B");
    }
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "SuiteInfo.xml", suite(products("<ProductInfo><Name>A</Name></ProductInfo>")));
    ESDMetaData meta(nullptr);
    EXPECT_FALSE(meta.initWithSuiteInfoXML(dir / "SuiteInfo.xml", false));
    EXPECT_FALSE(meta.initWithSuiteInfoXML(dir / "missing.xml", false));
}

TEST(SuiteXml, MarlProductReadsOnlyTheCommonFields) {
    lftest::ScratchDir dir;
    lftest::WriteFile(
        dir / "SuiteInfo.xml",
        suite(products("<ProductInfo><Name>Viewer</Name><IsSelected>false</IsSelected>"
                       "<HideProductLaunch>true</HideProductLaunch><Icons><Size44x42><path>v.png</path></Size44x42>"
                       "</Icons><ConflictingProcesses><Process>V</Process></ConflictingProcesses>"
                       "<InstallerType>MARL</InstallerType><InstallData><QVData><KORRCode>V</KORRCode>"
                       "<VerrinVersion>1.0</VerrinVersion><EsdDirectory>pkgs/V</EsdDirectory>"
                       "<InstallSize>10</InstallSize></QVData><ThirdPartyData><DefaultInstallDir>/x</DefaultInstallDir>"
                       "</ThirdPartyData></InstallData></ProductInfo>")));
    ESDMetaData meta(nullptr);
    ASSERT_TRUE(meta.initWithSuiteInfoXML(dir / "SuiteInfo.xml", false));
    ASSERT_EQ(meta.getProducts().size(), 1u);
    const SingleProductData& marl = *meta.getProducts()[0];
    EXPECT_EQ(marl.index, 1);
    EXPECT_EQ(marl.installerType, SingleProductData::kMARL);
    EXPECT_EQ(marl.productName, "Viewer");
    EXPECT_EQ(marl.isSelected, "false");
    EXPECT_EQ(marl.hideProductLaunch, "true");
    EXPECT_EQ(marl.icons.paths.at("Size44x42"), "v.png");
    EXPECT_EQ(marl.conflictingProcesses, "<ConflictingProcesses><Process>V</Process></ConflictingProcesses>");
    EXPECT_EQ(marl.korrCode, "");
    EXPECT_EQ(marl.verrinVersion, "");
    EXPECT_EQ(marl.esdDirectory, "");
    EXPECT_EQ(marl.installSize, "");
    EXPECT_TRUE(marl.properties.getAllProperties().empty());  // no driver XML, no install folder
}

TEST(SuiteXml, SuiteFieldsAndLocales) {
    struct Case {
        const char* body;
        std::vector<std::string> locales;
        bool nonZQ, zeb, zqd;
    } cases[] = {
        {"<SupportedLanguages><Locale>en_US</Locale><Locale>en_US</Locale></SupportedLanguages>",
         {"en_US", "en_US"}, false, true, false},
        {"", {}, false, true, false},
        {"<IsNonZQSuite>True</IsNonZQSuite><IsZEBRequired>FALSE</IsZEBRequired><IsZQDRequired>1</IsZQDRequired>",
         {}, false, true, false},
        {"<IsNonZQSuite>true</IsNonZQSuite><IsZEBRequired>false</IsZEBRequired><IsZQDRequired>true</IsZQDRequired>",
         {}, true, false, true},
    };
    for (const Case& c : cases) {
        lftest::ScratchDir dir;
        lftest::WriteFile(dir / "SuiteInfo.xml", suite(c.body));
        ESDMetaData meta(nullptr);
        meta.isNonZQ = true;  // always assigned from the file
        meta.isZQDRequired = true;
        ASSERT_TRUE(meta.initWithSuiteInfoXML(dir / "SuiteInfo.xml", false)) << c.body;
        EXPECT_EQ(meta.supportedLocales, c.locales) << c.body;
        EXPECT_EQ(meta.getIsNonZQ(), c.nonZQ) << c.body;
        EXPECT_EQ(meta.getIsZEBRequired(), c.zeb) << c.body;
        EXPECT_EQ(meta.getIsZQDRequired(), c.zqd) << c.body;
        EXPECT_TRUE(meta.getProducts().empty());
    }
}

TEST(SuiteXml, QVInstallSizeAndDriverForEachMode) {
    const std::string withDependencies = qvProduct(
        "<KORRCode>K</KORRCode><EsdDirectory>pkgs/K</EsdDirectory><InstallSize>100</InstallSize>"
        "<BaseVersion>1.0</BaseVersion><Dependencies>"
        "<Dependency><EsdDirectory>pkgs/D1</EsdDirectory><BaseVersion>1</BaseVersion><InstallSize>20</InstallSize>"
        "</Dependency><Dependency><BaseVersion>2</BaseVersion><InstallSize>30</InstallSize></Dependency>"
        "</Dependencies>");
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "SuiteInfo.xml", suite(products(withDependencies + qvProduct("<KORRCode>E</KORRCode>"))));

    ESDMetaData suiteRun(nullptr);
    ASSERT_TRUE(suiteRun.initWithSuiteInfoXML(dir / "SuiteInfo.xml", false));
    const SingleProductData& sized = *suiteRun.getProducts()[0];
    EXPECT_EQ(sized.installSize, "150");
    EXPECT_EQ(suiteRun.getProducts()[1]->installSize, "0");
    std::string xml = sized.properties.getProperty("driverXMLData");
    EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/EsdDirectory"), selfFolder() + "/pkgs/K");
    EXPECT_EQ(text(xml, "//Dependency[1]/EsdDirectory"), selfFolder() + "/pkgs/D1");
    EXPECT_EQ(text(xml, "count(//Dependency/BaseVersion)"), "0");
    EXPECT_EQ(text(xml, "count(//Dependency)"), "2");

    ESDMetaData kovRun(nullptr);
    ASSERT_TRUE(kovRun.initWithSuiteInfoXML(dir / "SuiteInfo.xml", true));
    xml = kovRun.getProducts()[0]->properties.getProperty("driverXMLData");
    EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/EsdDirectory"), "pkgs/K");
    EXPECT_EQ(text(xml, "//Dependency[1]/EsdDirectory"), "pkgs/D1");
    EXPECT_EQ(text(xml, "count(//Dependency/BaseVersion)"), "2");
    EXPECT_EQ(kovRun.getProducts()[0]->installSize, "150");
}

std::string thirdParty(const std::string& name, const std::string& esdDirectory, const std::string& extra) {
    return "<ProductInfo><Name>" + name +
           "</Name><InstallerType>ThirdParty</InstallerType><InstallData><ThirdPartyData>"
           "<VerrinVersion>4.1</VerrinVersion><Platform>osx10</Platform><EsdDirectory>" +
           esdDirectory +
           "</EsdDirectory><InstallSize>77</InstallSize>"
           "<MoreInfoUrl><Prod><Language>https://p/</Language></Prod><Stage><Language>https://s/</Language></Stage>"
           "</MoreInfoUrl>" +
           extra + "</ThirdPartyData></InstallData></ProductInfo>";
}

TEST(SuiteXml, ThirdPartyProduct) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "ThirdParty/setup.sh", "#!/bin/sh\n");
    lftest::WriteFile(dir / "x/.keep", "");
    std::string real;
    AMBRELUtils::FileUtils::getAbsoluteFilePath(dir / "ThirdParty", real);
    const std::string commands =
        "<InstallCommand><Path>bin\\setup.sh</Path><Arguments><Argument>-s</Argument></Arguments>"
        "<SuccessExitCodes><ExitCode>0</ExitCode></SuccessExitCodes></InstallCommand>"
        "<LaunchCommand><Path>/usr/bin/open</Path></LaunchCommand>";
    lftest::WriteFile(dir / "SuiteInfo.xml",
                      suite(products(thirdParty("My App-Pro", dir.path() + "/x/../ThirdParty", commands) +
                                     thirdParty("Bare", "nowhere", ""))));

    ConfigXml config;
    ESDMetaData meta(&config);
    ASSERT_TRUE(meta.initWithSuiteInfoXML(dir / "SuiteInfo.xml", false));
    const SingleProductData& p = *meta.getProducts()[0];
    EXPECT_EQ(p.korrCode, "MyAppPro");
    EXPECT_EQ(p.verrinVersion, "4.1");
    EXPECT_EQ(p.installSize, "77");  // as written
    EXPECT_EQ(p.esdDirectory, real);
    EXPECT_EQ(p.installCommand.path, real + "/bin/setup.sh");
    EXPECT_EQ(p.installCommand.arguments, (std::vector<std::string>{"-s"}));
    EXPECT_EQ(p.installCommand.successExitCodes, (std::vector<std::string>{"0"}));
    EXPECT_EQ(p.launchCommand.path, "/usr/bin/open");  // not joined
    EXPECT_EQ(p.properties.getProperty("DefaultInstallDir"), "");

    const SingleProductData& bare = *meta.getProducts()[1];
    EXPECT_EQ(bare.esdDirectory, "nowhere");  // without an install command it stays as written
    EXPECT_EQ(bare.installCommand.path, "");
    std::string value = "unset";
    EXPECT_TRUE(bare.properties.getProperty("DefaultInstallDir", value));
    EXPECT_EQ(value, "");

    struct Case {
        const char* environment;
        const char* url;
    } cases[] = {{"PROD", "https://p/"},  {"PRODUCTION", "https://p/"}, {"STG", "https://s/"},
                 {"STAGE", "https://s/"}, {"QE", ""},                   {"stage", ""}};
    for (const Case& c : cases) {
        config.setValueForKey("environment", c.environment);
        ESDMetaData byEnvironment(&config);
        ASSERT_TRUE(byEnvironment.initWithSuiteInfoXML(dir / "SuiteInfo.xml", false));
        EXPECT_EQ(byEnvironment.getProducts()[0]->moreInfoUrl, c.url) << c.environment;
    }
}

// A relative package folder of a ThirdParty product is the bundle folder's,
// whatever the working folder: a run started in /tmp and one
// started in the bundle get the same absolute install command.
TEST(SuiteXml, ThirdPartyCommandIsInTheBundleFolder) {
    lftest::ScratchDir dir, elsewhere;
    // The working folder holds a package folder of that name; the bundle's is
    // the one meant.
    lftest::WriteFile(elsewhere / "packages/Tool/bin/setup.sh", "#!/bin/sh\n");
    const std::string commands = "<InstallCommand><Path>bin/setup.sh</Path></InstallCommand>";
    lftest::WriteFile(dir / "SuiteInfo.xml",
                      suite(products(thirdParty("Tool", "packages/./Tool/", commands))));
    const std::string expected = selfFolder() + "/packages/Tool";
    char* started = getcwd(nullptr, 0);
    ASSERT_NE(started, nullptr);
    for (const std::string& cwd : {elsewhere.path(), selfFolder(), std::string("/tmp")}) {
        ASSERT_EQ(chdir(cwd.c_str()), 0) << cwd;
        ConfigXml config;
        ESDMetaData meta(&config);
        EXPECT_TRUE(meta.initWithSuiteInfoXML(dir / "SuiteInfo.xml", false));
        ASSERT_EQ(meta.getProducts().size(), 1u);
        EXPECT_EQ(meta.getProducts()[0]->esdDirectory, expected) << cwd;
        EXPECT_EQ(meta.getProducts()[0]->installCommand.path, expected + "/bin/setup.sh") << cwd;
    }
    EXPECT_EQ(chdir(started), 0);
    free(started);
}

TEST(SuiteXml, HideProductLaunchForAllProducts) {
    ESDMetaData meta(nullptr);
    meta.getNewSingleProductObject();
    meta.getNewSingleProductObject()->hideProductLaunch = "true";
    meta.setShouldHideProductLaunchForAllProducts("yes");
    for (const SingleProductData* p : meta) EXPECT_EQ(p->hideProductLaunch, "yes");
}

}  // namespace

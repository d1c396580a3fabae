#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ESDMetaData.h"
#include "testing/support/ScratchDir.h"
#include "utils/CommandLineParser.h"
#include "utils/FileUtils.h"
#include "utils/XMLParser1.h"

namespace {

using AMBRELUtils::XMLParser1;

std::string driver(const std::string& productInfo) {
    return "<?xml version=\"1.0\"?><DriverInfo><ProductInfo>" + productInfo + "</ProductInfo></DriverInfo>";
}

// Languages are listed so that no Application.json is consulted.
const char* const kMul = "<SupportedLanguages><Language locale=\"mul\"/></SupportedLanguages>";

std::string text(const std::string& xml, const std::string& query) {
    XMLParser1 parser;
    std::string value;
    if (parser.initWithXMLString(xml)) parser.stringValueForXQuery(query, value);
    return value;
}

std::vector<std::string> childTags(const std::string& xml, const std::string& query) {
    XMLParser1 parser;
    std::vector<std::string> tags;
    if (!parser.initWithXMLString(xml)) return tags;
    int count = 0;
    void* list = parser.getChildrenNodeList(parser.getNodeForXQuery(query), &count);
    for (int i = 0; i < count; ++i) {
        std::string tag;
        parser.getNodeTag(parser.getNodeAtIndexFromNodeList(list, i), tag);
        tags.push_back(tag);
    }
    return tags;
}

std::string realFolder(const std::string& path) {
    std::string real;
    AMBRELUtils::FileUtils::getAbsoluteFilePath(path, real);
    return real;
}

TEST(DriverXml, ProductNameSources) {
    // The name as written (markup, for analytics) and as shown (its text).
    struct Case {
        const char* xml;
        const char* name;  // nullptr: not looked at
        const char* shown;
    } cases[] = {
        {"<EsdDisplayName>Display</EsdDisplayName><Name>Plain</Name>", "Display", "Display"},
        {"<Name>Plain</Name><EsdDisplayName>Display</EsdDisplayName>", "Display", "Display"},
        {"<EsdDisplayName/><Name>Plain</Name>", "", ""},  // Name is not consulted
        {"<Name>Plain</Name>", "Plain", "Plain"},
        {"<EsdDisplayName>A &amp; B</EsdDisplayName>", "A &amp; B", "A & B"},  // markup keeps the entity
        {"<EsdDisplayName><!-- note -->Shown</EsdDisplayName>", "Shown", "Shown"},
        {"<Name>A &amp; B &lt;i&gt;</Name>", nullptr, "A & B <i>"},
        {"<Name>A &amp;amp; B</Name>", nullptr, "A &amp; B"},  // decoded once only
        {"<Name><![CDATA[A & B]]></Name>", nullptr, "A & B"},
        {"<Name>Caf&#233;</Name>", nullptr, "Caf\xC3\xA9"},
        {"<Name><b>x</b></Name>", nullptr, "x"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        lftest::ScratchDir dir;
        lftest::WriteFile(dir / "driver.xml", driver(std::string(c.xml) + kMul));
        ESDMetaData meta(nullptr);
        ASSERT_TRUE(meta.initWithDriverXML(dir / "driver.xml")) << c.xml;
        if (c.name) {
            EXPECT_EQ(meta.getCurrentProduct()->productName, c.name) << c.xml;
            EXPECT_EQ(meta.name, c.name) << c.xml;
        }
        EXPECT_EQ(meta.getCurrentProduct()->displayName, c.shown) << c.xml;
        EXPECT_EQ(meta.displayName, c.shown) << c.xml;
    }
}

TEST(DriverXml, SupportedLanguagesAreSortedWithoutDuplicates) {
    struct Case {
        const char* languages;
        std::vector<std::string> expected;
    } cases[] = {
        {"<Language locale=\"fr_FR\"/><Language locale=\"de_DE\"/><Language locale=\"fr_FR\"/>", {"de_DE", "fr_FR"}},
        {"<Language locale=\"fr_FR\"/><Language locale=\"mul\"/>", ESDMetaData::defaultSupportedLocales()},
        {"<Language locale=\"ja_JP\"/><Language/>", {"", "ja_JP"}},
    };
    for (const Case& c : cases) {
        lftest::ScratchDir dir;
        lftest::WriteFile(dir / "driver.xml",
                          driver(std::string("<SupportedLanguages>") + c.languages + "</SupportedLanguages>"));
        ESDMetaData meta(nullptr);
        ASSERT_TRUE(meta.initWithDriverXML(dir / "driver.xml"));
        EXPECT_EQ(meta.supportedLocales, c.expected) << c.languages;
    }
}

TEST(DriverXml, RunFlagsCompareExactly) {
    struct Case {
        const char* xml;
        bool nonZQ, zeb, zqd;
    } cases[] = {
        {"", false, true, false},
        {"<IsNonZQProduct>TRUE</IsNonZQProduct><IsZEBRequired>False</IsZEBRequired>"
         "<IsZQDRequired>True</IsZQDRequired>",
         false, true, false},
        {"<IsNonZQProduct>true</IsNonZQProduct><IsZEBRequired>false</IsZEBRequired>"
         "<IsZQDRequired>true</IsZQDRequired>",
         true, false, true},
        {"<IsZEBRequired/>", false, true, false},
    };
    for (const Case& c : cases) {
        lftest::ScratchDir dir;
        lftest::WriteFile(dir / "driver.xml", driver(std::string(c.xml) + kMul));
        ESDMetaData meta(nullptr);
        ASSERT_TRUE(meta.initWithDriverXML(dir / "driver.xml"));
        EXPECT_EQ(meta.getIsNonZQ(), c.nonZQ) << c.xml;
        EXPECT_EQ(meta.getIsZEBRequired(), c.zeb) << c.xml;
        EXPECT_EQ(meta.getIsZQDRequired(), c.zqd) << c.xml;
    }
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "driver.xml", driver(kMul));
    ESDMetaData meta(nullptr);
    ASSERT_TRUE(meta.initWithDriverXML(dir / "driver.xml"));
    std::string value = "unset";
    EXPECT_TRUE(meta.getCurrentProduct()->properties.getProperty("ISNONZQPRODUCT", value));  // names ignore case
    EXPECT_EQ(value, "");
}

TEST(DriverXml, SampleBundleDriver) {
    const std::string path = std::string(LF_SOURCE_DIR) + "/testing/bundles/product/products/driver.xml";
    ESDMetaData meta(nullptr);
    ASSERT_TRUE(meta.initWithDriverXML(path));
    SingleProductData* p = meta.getCurrentProduct();
    EXPECT_EQ(p->index, 1);
    EXPECT_EQ(p->korrCode, "LFSAMPLE");
    EXPECT_EQ(p->productName, "Lumenfield Sample &amp; Tools");
    EXPECT_EQ(meta.version, "1.2.0");
    EXPECT_EQ(p->platform, "osx10-64");
    EXPECT_EQ(p->esdDirectory, "SampleProduct");  // as written; the stored driver XML has it absolute
    EXPECT_EQ(p->baseVersion, "1.0");
    EXPECT_EQ(meta.minimumSupportedRuntimeVersion, "5.4.0");
    EXPECT_FALSE(meta.getIsZEBRequired());
    EXPECT_TRUE(meta.getIsZQDRequired());
    EXPECT_EQ(meta.supportedLocales, (std::vector<std::string>{"de_DE", "en_US", "ja_JP"}));

    const std::string products = realFolder(std::string(LF_SOURCE_DIR) + "/testing/bundles/product/products");
    const std::string xml = p->properties.getProperty("driverXMLData");
    EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/EsdDirectory"), products + "/SampleProduct");
    EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/Dependencies/Dependency/EsdDirectory"),
              products + "/SampleProduct/core");
    // Everything else stays for the install engine, dependency base versions included.
    EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/Dependencies/Dependency/BaseVersion"), "1.0");
    EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/SupportedLanguages/Language[2]/@locale"), "de_DE");
}

TEST(DriverXml, RelativePackageFolderBecomesAbsolute) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "X/products/Driver.xml",
                      driver(std::string("<EsdDirectory>../packages/P1</EsdDirectory><Platform>osx10</Platform>") +
                             kMul));
    ESDMetaData meta(nullptr);
    ASSERT_TRUE(meta.initWithDriverXML(dir / "X/products/Driver.xml"));
    const std::string xml = meta.getCurrentProduct()->properties.getProperty("driverXMLData");
    EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/EsdDirectory"), realFolder(dir.path()) + "/X/packages/P1");
    EXPECT_EQ(meta.getCurrentProduct()->esdDirectory, "../packages/P1");
}

TEST(DriverXml, UnreadableDriverLeavesDefaultProduct) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "bad.xml", "<DriverInfo><ProductInfo>");
    for (const std::string& path : {dir / "bad.xml", dir / "missing.xml"}) {
        ESDMetaData meta(nullptr);
        EXPECT_FALSE(meta.initWithDriverXML(path));
        ASSERT_EQ(meta.getProducts().size(), 1u);
        EXPECT_EQ(meta.getCurrentProduct()->index, -1);
        EXPECT_EQ(meta.getCurrentProduct()->properties.getProperty("driverXMLData"), "");
        EXPECT_EQ(meta.supportedLocales.size(), 35u);
        EXPECT_EQ(meta.name, "");
    }
}

AMBRELUtils::CommandLineParser parse(std::vector<std::string> args) {
    args.insert(args.begin(), "Install");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    AMBRELUtils::CommandLineParser parser;
    parser.parseCommandLineArguments(static_cast<int>(argv.size()), argv.data());
    return parser;
}

TEST(DriverXml, CommandLineProduct) {
    {
        AMBRELUtils::CommandLineParser parser = parse({"--korrCode=K"});
        ESDMetaData meta(nullptr);
        ASSERT_TRUE(meta.initWithCommandLine(parser));
        SingleProductData* p = meta.getCurrentProduct();
        EXPECT_EQ(p->index, 1);
        EXPECT_EQ(p->productName, "K");
        EXPECT_EQ(meta.name, "K");
        EXPECT_EQ(meta.displayName, "K");
        EXPECT_FALSE(meta.getIsNonZQ());
        const std::string xml = p->properties.getProperty("driverXMLData");
        EXPECT_EQ(childTags(xml, "/DriverInfo/ProductInfo"),
                  (std::vector<std::string>{"KorrCode", "Platform", "VerrinVersion"}));
        EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/KorrCode"), "K");
    }
    {
        AMBRELUtils::CommandLineParser parser =
            parse({"--korrCode=K<&>", "--verrinVersion=2.0", "--productName=Name", "--productPlatform=macarm64",
                   "--baseVersion=1.0", "--isNonZQProduct=true"});
        ESDMetaData meta(nullptr);
        ASSERT_TRUE(meta.initWithCommandLine(parser));
        SingleProductData* p = meta.getCurrentProduct();
        EXPECT_EQ(meta.name, "Name");
        EXPECT_EQ(meta.version, "2.0");
        EXPECT_EQ(p->baseVersion, "1.0");
        EXPECT_TRUE(meta.getIsNonZQ());
        // Option values are element text, never markup.
        const std::string xml = p->properties.getProperty("driverXMLData");
        EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/KorrCode"), "K<&>");
        EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/Platform"), "macarm64");
        EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/VerrinVersion"), "2.0");
    }
    AMBRELUtils::CommandLineParser parser = parse({"--korrCode=K", "--isNonZQProduct=TRUE"});
    ESDMetaData meta(nullptr);
    ASSERT_TRUE(meta.initWithCommandLine(parser));
    EXPECT_FALSE(meta.getIsNonZQ());
}

TEST(DriverXml, RemoveBaseVersionOfDependencies) {
    SingleProductData product(nullptr);
    std::string xml = driver(
        "<BaseVersion>9</BaseVersion><Dependencies>"
        "<Dependency><BaseVersion>1</BaseVersion><KORRCode>D1</KORRCode><BaseVersion>2</BaseVersion></Dependency>"
        "<Dependency><KORRCode>D2</KORRCode><BaseVersion>3</BaseVersion></Dependency>"
        "</Dependencies>");
    product.removeBaseVersionInDriverXML(xml);
    EXPECT_EQ(text(xml, "count(//Dependency/BaseVersion)"), "0");
    EXPECT_EQ(text(xml, "/DriverInfo/ProductInfo/BaseVersion"), "9");
    EXPECT_EQ(text(xml, "count(//Dependency/KORRCode)"), "2");

    std::string broken = "<DriverInfo><Dependency>";
    product.removeBaseVersionInDriverXML(broken);
    EXPECT_EQ(broken, "<DriverInfo><Dependency>");
}

TEST(DriverXml, IconAndCommandElements) {
    XMLParser1 parser;
    ASSERT_TRUE(parser.initWithXMLString(
        "<Icons><Size20x19><path>icons\\small.png</path></Size20x19><Size32x32/>"
        "<Size44x42 path=\"icons/attr.png\"/><Size64x64><path>a/./b.png</path></Size64x64>"
        "<Size64x64><path>later.png</path></Size64x64></Icons>"));
    IconData icons;
    EXPECT_TRUE(icons.initFromIconXML(parser, parser.getNodeForXQuery("/Icons")));
    EXPECT_EQ(icons.paths, (std::map<std::string, std::string>{{"Size20x19", "icons/small.png"},
                                                                {"Size32x32", ""},
                                                                {"Size44x42", "icons/attr.png"},
                                                                {"Size64x64", "later.png"}}));
    IconData none;
    EXPECT_TRUE(none.initFromIconXML(parser, nullptr));
    EXPECT_TRUE(none.paths.empty());

    CommandData command;
    EXPECT_TRUE(command.initFromCommandItemXML(
        "<InstallCommand><Path>bin\\setup</Path><Arguments><Argument>-a</Argument><Argument>b c</Argument>"
        "</Arguments><SuccessExitCodes><ExitCode>0</ExitCode><ExitCode>3010</ExitCode></SuccessExitCodes>"
        "</InstallCommand>"));
    EXPECT_EQ(command.path, "bin/setup");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"-a", "b c"}));
    EXPECT_EQ(command.successExitCodes, (std::vector<std::string>{"0", "3010"}));

    CommandData noPath;
    EXPECT_FALSE(noPath.initFromCommandItemXML(
        "<LaunchCommand><Arguments><Argument>-a</Argument></Arguments></LaunchCommand>"));
    EXPECT_TRUE(noPath.arguments.empty());
    EXPECT_FALSE(noPath.initFromCommandItemXML("not xml"));
}

}  // namespace

/*
 * Checks how folder keys become paths and properties, how relative package folders in a driver XML
 * become absolute, and how URLs and the built-in public key are handled. Environment variables
 * point the system root and the console user's home at scratch directories, so expected paths can
 * be written out exactly. The driver tests fill an XML template, let the helper rewrite the string
 * in place, and read the result back through XPath queries.
 */
#include <cryptopp/filters.h>
#include <cryptopp/rsa.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "utils/FolderResolver.h"
#include "utils/QVCommonUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

namespace {

TEST(FolderKeys, ExpandPathKey) {
    lftest::ScratchDir root, home;
    // The variables are declared after the directories, so they are destroyed first and never
    // outlive the folders they name. System keys resolve below root, user keys below home.
    lftest::ScopedEnv r("TRV_ROOT", root.path());
    lftest::ScopedEnv h("TRV_CONSOLE_HOME", home.path());
    struct Case {
        std::string key, folder;
    } cases[] = {
        {"UserHome", home.path()},
        {"ColorSyncProfiles", root / "Library/ColorSync/Profiles"},
        {"LibraryPreferences", root / "Library/Preferences"},
        {"UserInternetPlugins", home / "Library/Internet Plug-Ins"},
        {"TarvoCommon", root / "Library/Application Support/Tarvo"},
        {"Utilities", root / "Applications/Utilities"},
    };
    for (const auto& c : cases) {
        FileSystemPath folder;
        EXPECT_TRUE(FolderResolver::ExpandPathKey(c.key, folder)) << c.key;
        EXPECT_EQ(folder.AsNative(), c.folder) << c.key;
    }
    // Keys are matched with their case, so "userhome" is unknown although "UserHome" works. A
    // failed lookup leaves the output path as it was.
    FileSystemPath folder("/unchanged");
    EXPECT_FALSE(FolderResolver::ExpandPathKey("userhome", folder));
    EXPECT_FALSE(FolderResolver::ExpandPathKey("StartMenu", folder));
    EXPECT_EQ(folder.AsNative(), "/unchanged");
}

TEST(FolderKeys, LoadDeterminedProperties) {
    lftest::ScratchDir root, home;
    lftest::ScopedEnv r("TRV_ROOT", root.path());
    lftest::ScopedEnv h("TRV_CONSOLE_HOME", home.path());
    QVProperty properties;
    // This value is set before loading to show that loading fills gaps and does not overwrite what
    // the caller chose.
    properties.setProperty("UserHome", "/kept");
    EXPECT_TRUE(QVCommonUtils::LoadDeterminedProperties(properties));
    EXPECT_EQ(properties.getProperty("installLanguage"), "en_US");
    // A key without a folder here is stored with an error marker, and loading as a whole still
    // returns true. Callers have to look at the value, not just the return code.
    EXPECT_EQ(properties.getProperty("StartMenu"), "<<ERROR>>");
    EXPECT_EQ(properties.getProperty("SharedDesktop"), "<<ERROR>>");
    EXPECT_EQ(properties.getProperty("Library"), root / "Library");
    EXPECT_EQ(properties.getProperty("UserHome"), "/kept");
    EXPECT_EQ(properties.getProperty("_AMBRELHome"), root / "Library/Application Support/Tarvo");
    std::string unused;
    EXPECT_FALSE(properties.getProperty("ColorSyncProfiles", unused));  // known, but no loader adds it
    // The single-key form does report the failure, yet it stores the same marker.
    EXPECT_FALSE(QVCommonUtils::AddPropertyForPathToken(properties, "NoSuchKey"));
    EXPECT_EQ(properties.getProperty("NoSuchKey"), "<<ERROR>>");

    // The language follows the same rule: en_US is a default, used when none was set.
    QVProperty german;
    german.setProperty("installLanguage", "de_DE");
    QVCommonUtils::LoadDeterminedProperties(german);
    EXPECT_EQ(german.getProperty("installLanguage"), "de_DE");
}

// The first dependency has its EsdDirectory before Code and the second after it, so a change in
// element order can be seen. The placeholder is filled at run time because the scratch path is not
// known earlier.
const char* kDriver =
    "<DriverInfo><ProductInfo><Name>P</Name><EsdDirectory>../packages/P1</EsdDirectory><Version>1</Version>"
    "<Dependencies><Dependency><EsdDirectory>../packages/D1</EsdDirectory><Code>D1</Code></Dependency>"
    "<Dependency><Code>D2</Code><EsdDirectory>%EXISTING%</EsdDirectory></Dependency></Dependencies>"
    "</ProductInfo></DriverInfo>";

std::string driverXml(const std::string& existing) {
    std::string xml = kDriver;
    StringUtils::Replace(xml, "%EXISTING%", existing);
    return xml;
}

// Returns the text of each node the query matches. A parse failure is recorded with EXPECT because
// ASSERT does not compile in a function that returns a value.
std::vector<std::string> values(const std::string& xml, const std::string& query) {
    AMBRELUtils::XMLParser1 doc;
    EXPECT_TRUE(doc.initWithXMLString(xml));
    std::vector<std::string> out;
    int count = 0;
    doc.stringValueListForXQuery(query, out, count);
    return out;
}

TEST(FolderKeys, DriverPathsBecomeAbsolute) {
    lftest::ScratchDir root;
    ASSERT_TRUE(AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(root / "Volumes/X/products"));
    ASSERT_TRUE(AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(root / "existing"));
    lftest::WriteFile(root / "Volumes/X/products/Driver.xml", "");
    // The driver is reached through a link: its real folder counts.
    ASSERT_EQ(symlink((root / "Volumes/X/products").c_str(), (root / "linked").c_str()), 0);
    // realpath allocates the buffer when given nullptr, so the text is copied and the buffer
    // freed. The resolved root is needed because the scratch directory may itself lie below a
    // link, as /tmp does on macOS.
    char* realRoot = realpath(root.path().c_str(), nullptr);
    const std::string real = realRoot;
    free(realRoot);

    std::string xml = driverXml(root / "existing");
    // The driver's real folder is Volumes/X/products, so "../packages/P1" becomes
    // Volumes/X/packages/P1. Taken from the link's own place it would become packages/P1 directly
    // below the root.
    QVCommonUtils::modifyRelativePathsInDriverXML(root / "linked/Driver.xml", xml, false);
    EXPECT_EQ(values(xml, "/DriverInfo/ProductInfo/EsdDirectory"),
              std::vector<std::string>{real + "/Volumes/X/packages/P1"});
    // Rewritten elements move to the end of their parent.
    EXPECT_EQ(values(xml, "/DriverInfo/ProductInfo/*[last()]"), values(xml, "/DriverInfo/ProductInfo/EsdDirectory"));
    EXPECT_EQ(values(xml, "/DriverInfo/ProductInfo/Dependencies/Dependency[1]/*[last()]"),
              std::vector<std::string>{real + "/Volumes/X/packages/D1"});
    // This path exists and force is off, so it stays exactly as written, with the unresolved root.
    EXPECT_EQ(values(xml, "/DriverInfo/ProductInfo/Dependencies/Dependency[2]/EsdDirectory"),
              std::vector<std::string>{root / "existing"});

    // With force an existing path is rewritten too, taken as relative.
    xml = driverXml(root / "existing");
    QVCommonUtils::modifyRelativePathsInDriverXML(root / "linked/Driver.xml", xml, true);
    // The absolute path is joined to the driver's folder as if it were relative, so the scratch
    // root appears twice: first resolved, then as written.
    EXPECT_EQ(values(xml, "/DriverInfo/ProductInfo/Dependencies/Dependency[2]/EsdDirectory"),
              std::vector<std::string>{real + "/Volumes/X/products" + root.path() + "/existing"});

    // Text that does not parse is left unchanged, even with force.
    std::string broken = "<DriverInfo><unclosed>";
    QVCommonUtils::modifyRelativePathsInDriverXML(root / "linked/Driver.xml", broken, true);
    EXPECT_EQ(broken, "<DriverInfo><unclosed>");

    // A driver that can't be resolved counts as given; the package folder of
    // the product is rewritten only while it names nothing (or with force).
    xml = "<DriverInfo><ProductInfo><EsdDirectory>../packages/P1</EsdDirectory><Name>P</Name></ProductInfo>"
          "</DriverInfo>";
    QVCommonUtils::modifyRelativePathsInDriverXML("/v/X/products/Driver.xml", xml, false);
    // EsdDirectory stood before Name in the input, so finding it last shows that it was rewritten.
    // The count then shows that the old element was replaced and not kept beside the new one.
    EXPECT_EQ(values(xml, "/DriverInfo/ProductInfo/*[last()]"), std::vector<std::string>{"/v/X/packages/P1"});
    EXPECT_EQ(values(xml, "count(/DriverInfo/ProductInfo/EsdDirectory)"), std::vector<std::string>{"1"});
    const std::string existing = "<DriverInfo><ProductInfo><EsdDirectory>" + root / "existing" +
                                 "</EsdDirectory><Name>P</Name></ProductInfo></DriverInfo>";
    xml = existing;
    QVCommonUtils::modifyRelativePathsInDriverXML("/v/X/products/Driver.xml", xml, false);
    // Still being the first element shows that the node was not touched at all, since a rewrite
    // would have moved it behind Name.
    EXPECT_EQ(values(xml, "/DriverInfo/ProductInfo/*[1]"), std::vector<std::string>{root / "existing"});
    xml = existing;
    QVCommonUtils::modifyRelativePathsInDriverXML("/v/X/products/Driver.xml", xml, true);
    EXPECT_EQ(values(xml, "/DriverInfo/ProductInfo/*[last()]"),
              std::vector<std::string>{"/v/X/products" + root.path() + "/existing"});

    // The path is both input and output. The folder "missing" does not exist, so ".." is worked
    // out on the text: root/missing/../pkg becomes root/pkg.
    std::string path = "/../pkg";
    QVCommonUtils::getEsdAbsolutePath(root / "missing/Driver.xml", path);
    EXPECT_EQ(path, root / "pkg");
}

TEST(FolderKeys, AllowListAndPublicKey) {
    // The comparison is a plain, case-sensitive prefix match, so scheme and host must be spelled
    // as in the list. The closing slash in the prefix matters: it makes
    // "packages.example.com.evil" differ right after ".com". An empty list allows nothing.
    std::vector<std::string> prefixes{"https://packages.example.com/"};
    EXPECT_TRUE(QVCommonUtils::IsAllowListedUrl("https://packages.example.com/a/b", prefixes));
    EXPECT_FALSE(QVCommonUtils::IsAllowListedUrl("http://packages.example.com/a", prefixes));
    EXPECT_FALSE(QVCommonUtils::IsAllowListedUrl("https://Packages.example.com/a", prefixes));
    EXPECT_FALSE(QVCommonUtils::IsAllowListedUrl("https://packages.example.com.evil/a", prefixes));
    std::vector<std::string> none;
    EXPECT_FALSE(QVCommonUtils::IsAllowListedUrl("https://packages.example.com/a", none));

    std::string key, der;
    QVCommonUtils::getPublicKey(key);
    // 564 Base64 characters are 141 groups of four, or 423 bytes; one padding character brings
    // that down to the 422 checked below.
    EXPECT_EQ(key.size(), 564u);
    ASSERT_TRUE(StringUtils::DecodeBase64Data(key.c_str(), static_cast<int>(key.size()), der));
    EXPECT_EQ(der.size(), 422u);
    // An X.509 SubjectPublicKeyInfo of a 3072-bit RSA key with exponent 65537.
    CryptoPP::RSA::PublicKey rsa;
    CryptoPP::StringSource source(der, true);
    // Decoding throws on malformed data, and the assertion ends the test before the modulus of an
    // unfilled key is read.
    ASSERT_NO_THROW(rsa.BERDecode(source));
    EXPECT_EQ(rsa.GetModulus().BitCount(), 3072u);
    EXPECT_EQ(rsa.GetPublicExponent(), CryptoPP::Integer(65537L));
}

}  // namespace

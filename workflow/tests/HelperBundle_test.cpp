// What the elevated helper takes from its bundle's signed description.
#include <gtest/gtest.h>

#include <string>

#include "workflow/HelperBundle.h"

namespace {

SignedDescription Suite(const std::string& products) {
    SignedDescription d;
    d.folder = "/b";
    d.suite = true;
    d.text = "<SuiteInfo><ProductInfos>" + products + "</ProductInfos></SuiteInfo>";
    return d;
}

std::string QV(const std::string& code, const std::string& esd, const std::string& dependencies = "") {
    return "<ProductInfo><Name>Named " + code + "</Name><InstallerType>QV</InstallerType><InstallData><QVData><KORRCode>" +
           code + "</KORRCode><EsdDirectory>" + esd + "</EsdDirectory><Dependencies>" + dependencies +
           "</Dependencies></QVData></InstallData></ProductInfo>";
}

TEST(HelperBundle, ThePackageOfACodeIsItsSignedPlainFolderBelowProducts) {
    const SignedDescription suite = Suite(
        QV("A", "./products/A/",
           "<Dependency><KORRCode>ACORE</KORRCode><EsdDirectory>./products/A/core/</EsdDirectory></Dependency>") +
        QV("UP", "./products/../x/") + QV("ABS", "/etc/") + QV("OUT", "./elsewhere/x/") +
        "<ProductInfo><InstallerType>MARL</InstallerType><InstallData><QVData><KORRCode>M</KORRCode>"
        "<EsdDirectory>./products/M/</EsdDirectory></QVData></InstallData></ProductInfo>");
    const struct {
        const char* code;
        bool found;
        const char* folder;
    } cases[] = {
        {"A", true, "A"}, {"ACORE", true, "A/core"}, {"UP", true, ""}, {"ABS", true, ""},
        {"OUT", true, ""}, {"M", false, ""},         {"", false, ""},  {"Z", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SignedPackage package;
        ASSERT_EQ(findSignedPackage(suite, c.code, package), c.found);
        if (!c.found) continue;
        EXPECT_EQ(package.code, c.code);
        EXPECT_EQ(package.folder, c.folder);
        // A suite's driver names no product: its folder is named after the code.
        EXPECT_EQ(package.name, "");
    }

    SignedDescription driver;
    driver.folder = "/b";
    driver.text = "<DriverInfo><ProductInfo><KORRCode>S</KORRCode><Name>Sample</Name><EsdDirectory>SampleProduct/"
                  "</EsdDirectory><Dependencies><Dependency><KORRCode>SC</KORRCode><EsdDirectory>SampleProduct/core"
                  "</EsdDirectory></Dependency></Dependencies></ProductInfo></DriverInfo>";
    SignedPackage package;
    ASSERT_TRUE(findSignedPackage(driver, "S", package));
    EXPECT_EQ(package.name, "Sample");
    EXPECT_EQ(packageFolderPath(driver.folder, package.folder), "/b/products/SampleProduct");
    ASSERT_TRUE(findSignedPackage(driver, "SC", package));
    EXPECT_EQ(package.folder, "SampleProduct/core");
}

TEST(HelperBundle, ExternalInstallersAndTheRetryDriver) {
    const SignedDescription suite = Suite(
        "<ProductInfo><Name>Helper</Name><InstallerType>ThirdParty</InstallerType><InstallData><ThirdPartyData>"
        "<Platform>osx10-64</Platform><EsdDirectory>./products/H/</EsdDirectory><DefaultInstallDir>[TarvoProgramFiles]/H"
        "</DefaultInstallDir><InstallCommand><Path>install.sh</Path><Arguments><Argument>--quiet</Argument>"
        "<Argument>[installDir]</Argument></Arguments><SuccessExitCodes><ExitCode>0</ExitCode></SuccessExitCodes>"
        "</InstallCommand></ThirdPartyData></InstallData></ProductInfo>"
        "<ProductInfo><Name>Escapes</Name><InstallerType>ThirdParty</InstallerType><InstallData><ThirdPartyData>"
        "<EsdDirectory>./products/E/</EsdDirectory><InstallCommand><Path>../../bin/sh</Path></InstallCommand>"
        "</ThirdPartyData></InstallData></ProductInfo>");
    const auto products = signedThirdPartyProducts(suite);
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(products[0].folder, "H");
    EXPECT_EQ(products[0].program, "install.sh");
    EXPECT_EQ(products[0].arguments, (std::vector<std::string>{"--quiet", "[installDir]"}));
    EXPECT_EQ(products[0].successExitCodes, (std::vector<std::string>{"0"}));
    EXPECT_EQ(products[0].defaultInstallDir, "[TarvoProgramFiles]/H");

    const std::string retry = retryDriverWithoutProduct(
        "<DriverInfo><ProductInfo><KORRCode>X</KORRCode><EsdDirectory>/home/u</EsdDirectory></ProductInfo>"
        "<RequestInfo><Proxy>p</Proxy></RequestInfo></DriverInfo>");
    EXPECT_EQ(retry.find("ProductInfo"), std::string::npos) << retry;
    EXPECT_NE(retry.find("<Proxy>p</Proxy>"), std::string::npos) << retry;
}

TEST(HelperBundle, PlainAbsolutePaths) {
    const struct {
        const char* path;
        const char* plain;
    } cases[] = {
        {"/a//b/", "/a/b"}, {"/", "/"}, {"a/b", ""}, {"/a/../b", ""}, {"/a/./b", ""}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plainAbsolutePath(c.path), c.plain) << c.path;
}

}  // namespace

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/ESDMetaData.h"
#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"

namespace {

using AMBRELUtils::FileUtils;

// A product's package folder with its Application.json in the "products"
// folder beside the running program, removed at the end.
class AppDataFolder {
public:
    explicit AppDataFolder(const char* json) {
        getAppSelfDirectory(products_);
        FileUtils::AppendPath(products_, "products");
        createdProducts_ = !FileUtils::PathExists(products_);
        name_ = "lftest-appdata-" + std::to_string(getpid());
        folder_ = products_ + "/" + name_;
        if (json) lftest::WriteFile(folder_ + "/Application.json", json);
    }
    ~AppDataFolder() {
        FileUtils::DeleteDirectoryAtPath(folder_, true);
        if (createdProducts_) FileUtils::DeleteDirectoryAtPath(products_, true);
    }
    const std::string& esdDirectory() const { return name_; }

private:
    std::string products_;
    std::string name_;
    std::string folder_;
    bool createdProducts_ = false;
};

TEST(MetadataJson, ApplicationJsonLanguages) {
    const std::vector<std::string> defaults = ESDMetaData::defaultSupportedLocales();
    struct Case {
        const char* json;
        std::vector<std::string> expected;
    } cases[] = {
        {R"({"supportedlanguages":{"language":[{"LOCALE":"ja_JP"},{"locale":"de_DE"}]}})", {"de_DE", "ja_JP"}},
        {R"({"SupportedLanguages":{"Language":[{"locale":"fr_FR"},{"locale":"mul"}]}})", defaults},
        {R"({"SupportedLanguages":{"Language":[{"locale":"it_IT"},{"locale":"it_IT"}]}} // checked)",
         {"it_IT"}},
        {R"({"Name":"no languages"})", {}},
        {R"({"SupportedLanguages":{"Language":[{"code":"xx"}]}})", {""}},
        {R"({"SupportedLanguages":)", defaults},  // does not parse
        {nullptr, defaults},                       // no file
    };
    for (const Case& c : cases) {
        AppDataFolder appData(c.json);
        lftest::ScratchDir dir;
        lftest::WriteFile(dir / "driver.xml", "<DriverInfo><ProductInfo><KORRCode>K</KORRCode><EsdDirectory>" +
                                                  appData.esdDirectory() +
                                                  "</EsdDirectory></ProductInfo></DriverInfo>");
        ESDMetaData meta(nullptr);
        ASSERT_TRUE(meta.initWithDriverXML(dir / "driver.xml"));
        EXPECT_EQ(meta.supportedLocales, c.expected) << (c.json ? c.json : "(no file)");
    }
}

TEST(MetadataJson, SamplePackageDescription) {
    ESDMetaData meta(nullptr);
    ASSERT_TRUE(meta.initWithEmbeddedDataJson(lftest::ReadFile(std::string(LF_SOURCE_DIR) +
                                                               "/testing/bundles/package/package.json")));
    SinglePackageData* p = meta.getPackageData();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(meta.name, "Lumenfield Sample Package");
    EXPECT_EQ(meta.version, "PKG-0001");
    EXPECT_EQ(p->orgName, "Sample Organisation");
    EXPECT_EQ(p->orgId, "ORG-42");
    EXPECT_EQ(p->expiryTimestamp, "1893456000");
    EXPECT_EQ(p->downloadUrl, "http://127.0.0.1:8080/packages/PKG-0001/download");
    EXPECT_EQ(p->headUrl, "http://127.0.0.1:8080/packages/PKG-0001/head");
    EXPECT_EQ(p->downloadFileSize, "2048");
    EXPECT_EQ(p->downloadFileName, "SamplePackage.zip");
    EXPECT_EQ(p->adminConsoleUrl, "http://127.0.0.1:8080/admin");
    EXPECT_TRUE(meta.getProducts().empty());
}

TEST(MetadataJson, EmbeddedPackageValues) {
    ESDMetaData meta(nullptr);
    ASSERT_TRUE(meta.initWithEmbeddedDataJson(
        R"({"DownloadFileSize": 12, "PACKAGENAME": "P", "packageId": true, "orgName": ["a"], "orgId": {"x": 1},
            /* comments are allowed */ "headUrl": null})"));
    SinglePackageData* p = meta.getPackageData();
    EXPECT_EQ(p->downloadFileSize, "12");
    EXPECT_EQ(p->packageName, "P");
    EXPECT_EQ(meta.name, "P");
    EXPECT_EQ(p->packageId, "true");
    EXPECT_EQ(p->orgName, "");  // arrays and objects are no values
    EXPECT_EQ(p->orgId, "");
    EXPECT_EQ(p->headUrl, "");
    EXPECT_EQ(p->adminConsoleUrl, "");  // missing

    for (const char* bad : {"{\"packageName\": ", "\"just text\"", "[1, 2]"}) {
        ESDMetaData failed(nullptr);
        EXPECT_FALSE(failed.initWithEmbeddedDataJson(bad)) << bad;
        ASSERT_NE(failed.getPackageData(), nullptr);  // the empty package stays attached
        EXPECT_EQ(failed.getPackageData()->packageName, "");
        EXPECT_EQ(failed.name, "");
    }
}

}  // namespace

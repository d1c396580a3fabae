#include "installed/ZQAppsLib.h"

#include <gtest/gtest.h>

#include <vector>

#include "installed/PayloadDB.h"
#include "installed/tests/AppBundleSupport.h"
#include "utils/FileUtils.h"

namespace {

using daxtest::MetaRow;
using ZQAppsLib::ProductID;

// The installed-products library as the tests want it to answer.
struct LanguageCheck {
    static bool answer;
    static std::vector<std::string> asked;
    static bool Check(const std::string& code, const std::string& version, const std::string& platform,
                      const std::string& language, int users) {
        asked.push_back(code + "|" + version + "|" + platform + "|" + language + "|" + std::to_string(users));
        return answer;
    }
};
bool LanguageCheck::answer = false;
std::vector<std::string> LanguageCheck::asked;

class UninstallCheck : public ::testing::Test {
protected:
    UninstallCheck() : home_("TRV_CONSOLE_HOME", root_ / "Users/u") {
        LanguageCheck::answer = false;
        LanguageCheck::asked.clear();
        ZQAppsLib::SetProductLanguageCheck(&LanguageCheck::Check);
    }
    ~UninstallCheck() override { ZQAppsLib::SetProductLanguageCheck(nullptr); }

    void WriteCatalogue(const std::string& channels) {
        std::string path;
        AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kSharedTarvoAmbrel, path);
        daxtest::MakeDirs(path);
        lftest::WriteFile(path + "/trv", "<channels>" + channels + "</channels>");
    }
    static std::string Product(const std::string& id, const std::string& platform, const std::string& child,
                               const std::string& customData = "") {
        return "<product id=\"" + id + "\">" + customData + "<platforms><platform id=\"" + platform + "\">" + child +
               "</platform></platforms></product>";
    }
    static std::string Channel(const std::string& products, const std::string& customData = "",
                               const std::string& name = "main") {
        return "<channel name=\"" + name + "\">" + customData + "<products>" + products + "</products></channel>";
    }
    void SeedPayloads(const std::string& sql) {
        void* session = nullptr;
        ASSERT_EQ(pdbOpenSession(&session, 6), 0u);
        ASSERT_EQ(pdbCloseSession(session), 0u);
        daxtest::RunSql(root_.pdbPath(), sql);
    }

    daxtest::ScratchRoot root_;
    lftest::ScopedEnv home_;
};

TEST_F(UninstallCheck, NothingRecordedMayUninstall) {
    EXPECT_TRUE(ZQAppsLib::CanUninstallBrask(nullptr));  // no catalogue, no databases
    root_.seedDax("");
    EXPECT_TRUE(ZQAppsLib::CanUninstallBrask(nullptr));
}

TEST_F(UninstallCheck, AnUnreadableDatabaseNeverReadsAsEmpty) {
    lftest::WriteFile(root_.daxPath(), std::string(4096, 'x'));
    EXPECT_FALSE(ZQAppsLib::CanUninstallBrask(nullptr));
}

TEST_F(UninstallCheck, TopLevelRecords) {
    struct Case {
        const char* name;
        std::string meta;
        bool uwpInstalled;
        bool mayUninstall;
    } cases[] = {
        {"plain", "", false, false},
        {"nonZQ", MetaRow("P", "1", "isNonZQProduct", "true") + MetaRow("P", "1", "isUWPProduct", "true"), true, true},
        {"nonZQ other case", MetaRow("P", "1", "isNonZQProduct", "TRUE"), false, false},
        {"autoInstall", MetaRow("P", "1", "autoInstall", "true"), false, true},
        {"selfReference", MetaRow("P", "1", "isSelfReference", "true"), false, true},
        {"uwp gone", MetaRow("P", "1", "isUWPProduct", "true"), false, true},
        {"uwp present", MetaRow("P", "1", "isUWPProduct", "true"), true, false},
        {"uwp present, auto", MetaRow("P", "1", "isUWPProduct", "true") + MetaRow("P", "1", "autoInstall", "true"),
         true, true},
    };
    for (const Case& c : cases) {
        daxtest::ScratchRoot root;
        root.seedDax("INSERT INTO product_installation_info VALUES ('P', '1', '64Bit', 1);" + c.meta);
        LanguageCheck::answer = c.uwpInstalled;
        EXPECT_EQ(ZQAppsLib::CanUninstallBrask(nullptr), c.mayUninstall) << c.name;
    }
}

TEST_F(UninstallCheck, CatalogueProductsBlockWhenInstalled) {
    daxtest::MakeDirs(root_ / "Apps/K");
    root_.seedDax("INSERT INTO product_installation_info VALUES ('KORR', '2.0', '64Bit', 3);"
                  "INSERT INTO product_installation_info VALUES ('KORR', '3.0', '64Bit', 1);"
                  "INSERT INTO product_reference_info VALUES ('KORR', '2.0', '64Bit', 'X', '1', '64Bit', 't');"
                  "INSERT INTO product_reference_info VALUES ('KORR', '3.0', '64Bit', 'X', '1', '64Bit', 't');" +
                  MetaRow("KORR", "3.0", "InstallDir", root_ / "Apps/K") + MetaRow("KORR", "2.0", "InstallDir", root_ / "Apps/K"));
    SeedPayloads("INSERT INTO payloads (PayloadID, installState) VALUES ('{OLD}', 1), ('{GONE}', 0)");
    const std::string package2 = "<languageSet productCode=\"tarvoCode_NonMarl\" packageType=\"qvPackage\" "
                                 "packageCode=\"{KORR-2.0-osx10-64-en}\"/>";
    const std::string package3 = "<languageSet productCode=\"tarvoCode_NonMarl\" packageType=\"qvPackage\" "
                                 "packageCode=\"{KORR-3.0-osx10-64-en}\"/>";
    struct Case {
        const char* name;
        std::string child;
        bool mayUninstall;
    } cases[] = {
        {"package with unknown status", package2, true},
        {"installed package", package3, false},
        {"older installer, installed", "<languageSet productCode=\"{OLD}\"/>", false},
        {"older installer, state 0", "<languageSet productCode=\"{GONE}\"/>", true},
        {"older installer, unknown", "<languageSet productCode=\"{NONE}\"/>", true},
        {"native app absent", "<languageSet productCode=\"tarvoCode_NonMarl\" bundleID=\"com.tarvo.app\" bundleVersion=\"1\"/>",
         true},
    };
    for (const Case& c : cases) {
        WriteCatalogue(Channel(Product("ID", "macarm64", c.child)));
        EXPECT_EQ(ZQAppsLib::CanUninstallBrask(nullptr), c.mayUninstall) << c.name;
    }
    daxtest::MakeApp(root_ / "Applications/App.app", "com.tarvo.app", "1.2");
    EXPECT_FALSE(ZQAppsLib::CanUninstallBrask(nullptr)) << "native app present";
}

TEST_F(UninstallCheck, CatalogueQueryAndPackageCodes) {
    const std::string exclusions =
        "<custom-data><custom-entry key=\"UninstallExclusion\"><value>EX1</value><value>EX2</value></custom-entry>"
        "<custom-entry key=\"UninstallExclusion\"><value>EX3</value></custom-entry>"
        "<custom-entry key=\"UninstallExclusion\"><value>Q\"UOTE</value></custom-entry></custom-data>";
    const std::string autoInstall =
        "<custom-data><custom-entry key=\"autoInstall\"><value>true</value></custom-entry></custom-data>";
    auto package = [](const std::string& code) {
        return "<languageSet productCode=\"tarvoCode_NonMarl\" packageType=\"qvPackage\" packageCode=\"" + code +
               "\"/>";
    };
    WriteCatalogue(Channel(Product("EX1", "osx10", "<languageSet productCode=\"A\"/>") +
                               Product("EX2", "osx10", "<languageSet productCode=\"B\"/>") +
                               Product("EX3", "osx10", "<languageSet productCode=\"C\"/>") +
                               Product("Q&quot;UOTE", "osx10", "<languageSet productCode=\"D\"/>") +
                               Product("AUTO", "osx10", "<languageSet productCode=\"E\"/>", autoInstall) +
                               Product("FOUR", "macarm64", package("{K4-1.0-winarm64-en}")) +
                               Product("THREE", "macarm64", package("{K3-1.0-en}")) +
                               Product("FIVE", "osx10-64", package("{K5-1.0-a-b-c}")) +
                               Product("TWO", "osx10-64", package("{K2-1.0}")) +
                               Product("NOCODE", "osx10-64", "<languageSet productCode=\"\"/>"),
                           exclusions) +
                   Channel(Product("R", "osx10", "<languageSet productCode=\"RVX\"/>"), "", "rvx"));
    ZQAppsLib::ProductInstallationInfo info;
    auto codes = info.getProductCodes(false, ZQAppsLib::kManualProducts);
    std::vector<std::string> found;
    for (const auto& entry : codes)
        found.push_back(entry.first.code + "/" + entry.first.version + "/" + entry.first.platform + "=" +
                        std::to_string(entry.second));
    EXPECT_EQ(found, (std::vector<std::string>{"D//=1", "K3/1.0/macarm64=2", "K4/1.0/winarm64=2",
                                               "K5/1.0/osx10-64=2", "RVX//=1"}));
    EXPECT_EQ(info.getProductCodes(true, ZQAppsLib::kManualProducts).count(ProductID{"RVX", "", ""}), 0u);
    auto automatic = info.getProductCodes(false, ZQAppsLib::kAutomaticProducts);
    ASSERT_EQ(automatic.size(), 1u);
    EXPECT_EQ(automatic.begin()->first.code, "E");
}

TEST(ZQAppsLibPlatforms, FamiliesAndNames) {
    const std::pair<const char*, QVProcessorFamily> families[] = {
        {"32", 0}, {"win32", 0}, {"osx10", 0}, {"WINARM64", 2}, {"osx10-64", 1}, {"macarm64", 1}, {"macuniversal", 1},
        {"", 1}};
    for (const auto& f : families)
        EXPECT_EQ(ZQAppsLib::ProductInstallationInfo::platformToProcessorFamilyEnum(f.first), f.second) << f.first;

    daxtest::ScratchRoot root;
    root.seedDax(MetaRow("P", "1", "Platform", "macuniversal"));
    void* session = nullptr;
    ASSERT_EQ(daxDbCreateSession(&session, kDBOpenReadOnly), 0u);
    char code[] = "P", other[] = "Q", version[] = "1";
    QVProdRefStruct stored{code, version, 1, nullptr};
    EXPECT_EQ(ZQAppsLib::ProductInstallationInfo::getPlatformForProduct(session, &stored), "macuniversal");
    const std::pair<QVProcessorFamily, const char*> names[] = {{0, "osx10"}, {1, "osx10-64"}, {2, "macarm64"}};
    for (const auto& n : names) {
        QVProdRefStruct record{other, version, n.first, nullptr};
        EXPECT_EQ(ZQAppsLib::ProductInstallationInfo::getPlatformForProduct(session, &record), n.second);
    }
    daxDbCloseSession(session);
}

TEST_F(UninstallCheck, UwpCatalogueProductAsksTheLibrary) {
    daxtest::MakeDirs(root_ / "Apps/K");
    root_.seedDax("INSERT INTO product_installation_info VALUES ('KORR', '3.0', '64Bit', 2);"
                  "INSERT INTO product_reference_info VALUES ('KORR', '3.0', '64Bit', 'X', '1', '64Bit', 't');" +
                  MetaRow("KORR", "3.0", "InstallDir", root_ / "Apps/K") + MetaRow("KORR", "3.0", "isUWPProduct", "true"));
    WriteCatalogue(Channel(Product("ID", "macarm64",
                                   "<languageSet productCode=\"tarvoCode_NonMarl\" packageType=\"qvPackage\" "
                                   "packageCode=\"{KORR-3.0-en}\"/>")));
    EXPECT_TRUE(ZQAppsLib::CanUninstallBrask(nullptr));
    EXPECT_EQ(LanguageCheck::asked, (std::vector<std::string>{"KORR|3.0|macarm64||1"}));
    LanguageCheck::answer = true;
    EXPECT_FALSE(ZQAppsLib::CanUninstallBrask(nullptr));
}

}  // namespace

#include "core/QVDAXInterfaceHelper.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/tests/InstalledDataSupport.h"
#include "testing/support/Unprivileged.h"
#include "installed/ZQAppsLib.h"
#include "utils/XMLParser1.h"

namespace {

using tarvo::QVDAXInterfaceHelper;

const std::string kLibrary = std::string(LF_BINARY_DIR) + "/installed/QVBox/QVDAX.dylib";

class InterfaceHelperTest : public lftest::InstalledDataTest {
protected:
    InterfaceHelperTest() : tool_("TRV_TOOL_CODESIGN", std::string(LF_BINARY_DIR) + "/standins/trv-codesign") {}

    // A copy of the project's signed library in a folder of its own.
    std::string CopyLibrary(const std::string& name) {
        const std::string folder = root_ / name;
        daxtest::MakeDirs(folder);
        lftest::WriteFile(folder + "/QVDAX.dylib", lftest::ReadFile(kLibrary));
        lftest::WriteFile(folder + "/QVDAX.dylib.trvsig", lftest::ReadFile(kLibrary + ".trvsig"));
        chmod((folder + "/QVDAX.dylib").c_str(), 0755);
        return folder;
    }

    lftest::ScopedEnv tool_;
};

// "name=text" of each element under the path, in order.
std::vector<std::string> Children(const std::string& xml, const std::string& path) {
    AMBRELUtils::XMLParser1 doc;
    std::vector<std::string> out;
    if (!doc.initWithXMLString(xml)) return out;
    int count = 0;
    void* list = doc.getNodeListForXQuery(path + "/*", &count);
    for (int i = 0; list && i < count; ++i) {
        void* node = doc.getNodeAtIndexFromNodeList(list, i);
        std::string name, value;
        doc.getNodeTag(node, name);
        doc.getNodeValueAtIndexFromNodeList(list, i, value);
        out.push_back(name + "=" + value);
    }
    return out;
}

TEST(QVDAXRequest, ScopesAndLanguage) {
    using V = std::vector<std::string>;
    const std::string all = QVDAXInterfaceHelper::buildInstallStatusRequest("K&<", "1.0", "osx10-64", "", 1);
    EXPECT_EQ(Children(all, "/DriverInfo"), (V{"ProductInfo=K&<1.0osx10-64", "RequestInfo=true"})) << all;
    EXPECT_EQ(Children(all, "/DriverInfo/ProductInfo"), (V{"KORRCode=K&<", "VerrinVersion=1.0", "Platform=osx10-64"}));
    EXPECT_EQ(Children(all, "/DriverInfo/RequestInfo"), (V{"AllUsers=true"}));
    const std::string same = QVDAXInterfaceHelper::buildInstallStatusRequest("K", "1.0", "osx10", "fr_FR", 0);
    EXPECT_EQ(Children(same, "/DriverInfo/RequestInfo"),
              (V{"InstallLanguage=fr_FR", "CheckInSameUserContext=true"}));
    EXPECT_EQ(Children(QVDAXInterfaceHelper::buildInstallStatusRequest("K", "1", "", "", 7), "/DriverInfo/RequestInfo"),
              V{});
}

TEST_F(InterfaceHelperTest, TheProjectsLibraryAnswersFromTheDatabase) {
    daxtest::MakeDirs(root_ / "Apps/P");
    root_.seedDax("INSERT INTO product_installation_info VALUES ('PRD', '2.0', '64Bit', 1);" +
                  daxtest::MetaRow("PRD", "2.0", "InstallDir", root_ / "Apps/P") +
                  daxtest::MetaRow("PRD", "2.0", "InstallLang", "en_US"));
    QVDAXInterfaceHelper helper(CopyLibrary("QVBox"));
    ASSERT_TRUE(helper.isLoaded());
    EXPECT_TRUE(helper.isProductInstalledInLanguage("PRD", "2.0", "macarm64", "", 1));
    EXPECT_TRUE(helper.isProductInstalledInLanguage("PRD", "2.0", "osx10-64", "en_US", 0));
    EXPECT_FALSE(helper.isProductInstalledInLanguage("PRD", "2.0", "osx10-64", "de_DE", 0));
    EXPECT_FALSE(helper.isProductInstalledInLanguage("PRD", "3.0", "osx10-64", "", 1));
}

TEST_F(InterfaceHelperTest, ATamperedLibraryIsNeverLoaded) {
    const std::string folder = CopyLibrary("Tampered");
    lftest::WriteFile(folder + "/QVDAX.dylib", lftest::ReadFile(kLibrary) + std::string(1, '\0'));
    QVDAXInterfaceHelper helper(folder);
    EXPECT_FALSE(helper.isLoaded());
    EXPECT_FALSE(helper.isProductInstalledInLanguage("PRD", "2.0", "osx10-64", "", 1));
    const std::string unsignedFolder = CopyLibrary("Unsigned");
    ASSERT_EQ(unlink((unsignedFolder + "/QVDAX.dylib.trvsig").c_str()), 0);
    EXPECT_FALSE(QVDAXInterfaceHelper(unsignedFolder).isLoaded());
    const std::string log = Log();
    EXPECT_NE(log.find("code signature is not valid"), std::string::npos) << log;
}

TEST_F(InterfaceHelperTest, AMissingLibraryAnswersFalseEveryTime) {
    QVDAXInterfaceHelper helper(root_ / "nowhere");
    EXPECT_EQ(helper.libraryPath(),
              root_.root() + "/Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox/QVDAX.dylib");
    EXPECT_FALSE(helper.isProductInstalledInLanguage("P", "1", "osx10", "", 1));
    EXPECT_FALSE(helper.isProductInstalledInLanguage("P", "1", "osx10", "", 0));
    EXPECT_EQ(Count(Log(), "QVDAX DLL is not loaded, something is wrong."), 2u);
}

TEST_F(InterfaceHelperTest, DefaultPlacesAndTheSingleInstance) {
    // Without a folder: beside the running bundle, else the desktop-common folder.
    QVDAXInterfaceHelper fallback("");
    EXPECT_EQ(fallback.libraryPath(),
              root_.root() + "/Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox/QVDAX.dylib");
    QVDAXInterfaceHelper* first = QVDAXInterfaceHelper::getInstance(CopyLibrary("First"));
    EXPECT_EQ(QVDAXInterfaceHelper::getInstance(root_ / "Second"), first);
    EXPECT_EQ(first->libraryPath(), root_ / "First/QVDAX.dylib");
    EXPECT_TRUE(first->isLoaded());
    // The uninstall check asks the same instance.
    ZQAppsLib::SetProductLanguageCheck(&QVDAXInterfaceHelper::installedInLanguage);
    EXPECT_FALSE(QVDAXInterfaceHelper::installedInLanguage("PRD", "2.0", "osx10-64", "", 1));
    ZQAppsLib::SetProductLanguageCheck(nullptr);
}

}  // namespace

namespace {

// As root, the library is loaded only from where root alone can change it.
TEST_F(InterfaceHelperTest, AsRootTheLibraryLoadsOnlyFromFoldersOnlyRootCanChange) {
    if (geteuid() != 0) GTEST_SKIP() << "the folder rule applies to root processes";
    struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t other = nobody->pw_uid;
    ASSERT_EQ(chmod(root_.root().c_str(), 0700), 0);  // a root-owned 0700 folder under /tmp
    struct Case {
        const char* what;
        std::string top;      // made below the scratch root, then changed by change
        std::string library;  // folder of the library, below top
        void (*change)(const std::string& top, const std::string& folder, uid_t other);
        bool loads;
    } cases[] = {
        {"a closed folder", "Closed", "Closed", [](const std::string&, const std::string&, uid_t) {}, true},
        {"a root-owned sticky folder on the way", "Sticky", "Sticky/QVBox",
         [](const std::string& top, const std::string&, uid_t) { chmod(top.c_str(), 01777); }, true},
        {"a folder everyone can write", "Open", "Open",
         [](const std::string& top, const std::string&, uid_t) { chmod(top.c_str(), 0777); }, false},
        {"a folder everyone can write higher up", "High", "High/a/QVBox",
         [](const std::string& top, const std::string&, uid_t) { chmod(top.c_str(), 0777); }, false},
        {"a folder its group can write higher up", "Group", "Group/QVBox",
         [](const std::string& top, const std::string&, uid_t) { chmod(top.c_str(), 0775); }, false},
        {"a folder of another user", "Theirs", "Theirs/QVBox",
         [](const std::string& top, const std::string&, uid_t o) {
             chown(top.c_str(), o, static_cast<gid_t>(-1));
         },
         false},
        {"a sticky folder of another user", "TheirSticky", "TheirSticky/QVBox",
         [](const std::string& top, const std::string&, uid_t o) {
             chown(top.c_str(), o, static_cast<gid_t>(-1));
             chmod(top.c_str(), 01777);
         },
         false},
        {"the library owned by another user", "Owned", "Owned",
         [](const std::string&, const std::string& folder, uid_t o) {
             chown((folder + "/QVDAX.dylib").c_str(), o, static_cast<gid_t>(-1));
         },
         false},
    };
    for (const auto& c : cases) {
        const std::string folder = CopyLibrary(c.library);
        c.change(root_ / c.top, folder, other);
        EXPECT_EQ(QVDAXInterfaceHelper(folder).isLoaded(), c.loads) << c.what;
    }
    const std::string log = Log();
    for (const auto& c : cases) {
        const std::string refusal = "Refusing to load " + root_ / (c.library + "/QVDAX.dylib") +
                                    " from a folder that others can change";
        EXPECT_EQ(log.find(refusal) != std::string::npos, !c.loads) << c.what << "\n" << log;
    }
}

}  // namespace

namespace {

// Not as root, the library is loaded only from where no other user but root can change it.
TEST_F(InterfaceHelperTest, AnyUserLoadsOnlyFromFoldersNoOtherUserCanChange) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play the unprivileged user";
    ASSERT_EQ(chmod(root_.root().c_str(), 0755), 0);
    const uid_t user = lftest::UnprivilegedUid();
    struct Case {
        const char* what;
        const char* folder;
        mode_t mode;
        bool loads;
    } cases[] = {
        {"a folder of the user", "Mine", 0755, true},
        {"a folder everyone can write", "Open", 0777, false},
        {"a folder its group can write", "Group", 0775, false},
    };
    for (const auto& c : cases) {
        const std::string folder = CopyLibrary(c.folder);
        ASSERT_EQ(chown(folder.c_str(), user, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        bool ran = false;
        const std::string failed = lftest::RunAsUnprivilegedUser(
            [&] {
                return QVDAXInterfaceHelper(folder).isLoaded() == c.loads ? std::string() : std::string(c.what);
            },
            &ran);
        ASSERT_TRUE(ran);
        EXPECT_EQ(failed, "");
    }
}

}  // namespace

#include "installed/QVDAXLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "installed/tests/DaxTestSupport.h"

namespace {

using GetStatus = int (*)(void*, const char*, int*);
using Simple = int (*)(void*);

// The library keeps its own view of the machine, read at its first call:
// every test of this file shares one scratch root, removed at exit.
daxtest::ScratchRoot& Root() {
    static std::unique_ptr<daxtest::ScratchRoot> root = [] {
        auto r = std::make_unique<daxtest::ScratchRoot>();
        r->seedDax("INSERT INTO product_installation_info VALUES ('PRD', '1.0', '64Bit', 1);"
                   "INSERT INTO product_installation_info VALUES ('OLD', '1.0', '32Bit', 2);"
                   "INSERT INTO product_installation_info VALUES ('BROKEN', '1.0', '64Bit', 0);" +
                   daxtest::MetaRow("PRD", "1.0", "InstallDir", r->root()) +
                   daxtest::MetaRow("PRD", "1.0", "InstallLang", "fr_FR") +
                   "INSERT INTO product_installation_meta_info VALUES ('OLD', '1.0', '32Bit', 'InstallDir', '" +
                   r->root() + "');");
        return r;
    }();
    return *root;
}

class QVDAXLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        Root();
        handle_ = dlopen(LF_QVDAX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        status_ = reinterpret_cast<GetStatus>(dlsym(handle_, "qvdaxGetProductInstallStatus"));
        ASSERT_NE(status_, nullptr);
    }
    void TearDown() override {
        if (handle_) dlclose(handle_);
    }
    static std::string Request(const std::string& code, const std::string& platform, const std::string& language) {
        return "<DriverInfo><ProductInfo><KORRCode>" + code + "</KORRCode><VerrinVersion>1.0</VerrinVersion><Platform>" +
               platform + "</Platform></ProductInfo><RequestInfo>" +
               (language.empty() ? "" : "<InstallLanguage>" + language + "</InstallLanguage>") +
               "<AllUsers>true</AllUsers></RequestInfo></DriverInfo>";
    }
    void* handle_ = nullptr;
    GetStatus status_ = nullptr;
};

TEST_F(QVDAXLibrary, AnswersFromTheInstalledProductsDatabase) {
    struct Case {
        const char* code;
        const char* platform;
        const char* language;
        int answer;
    } cases[] = {
        {"PRD", "macarm64", "", 1},   {"PRD", "osx10-64", "fr_FR", 1}, {"PRD", "macuniversal", "de_DE", 0},
        {"PRD", "osx10", "", 0},      {"OLD", "osx10", "", 1},         {"OLD", "Win32", "", 1},
        {"BROKEN", "", "", 0},        {"NONE", "osx10-64", "", 0},
    };
    for (const Case& c : cases) {
        int answer = -1;
        EXPECT_EQ(status_(nullptr, Request(c.code, c.platform, c.language).c_str(), &answer), 0) << c.code;
        EXPECT_EQ(answer, c.answer) << c.code << " " << c.platform << " " << c.language;
    }
    int answer = 0;
    EXPECT_EQ(status_(nullptr, nullptr, &answer), kQVDAXBadArgument);
    EXPECT_EQ(status_(nullptr, "<DriverInfo/>", &answer), kQVDAXBadArgument);
    EXPECT_EQ(status_(nullptr, "not xml", &answer), kQVDAXBadArgument);
}

TEST_F(QVDAXLibrary, ExportsPlainEntryPointsAndRefusesTheOthers) {
    for (const char* name : {"daxDbCreateSession", "daxDbCloseSession", "daxDbGetProductInstallStatus",
                             "daxDbGetProductInstallStatusDBOnly", "daxDbGetProductMetaInfo",
                             "daxDbGetProductMetaInfoC", "daxDbGetProductInstallDir", "daxDbBeginTransaction",
                             "daxDbEndTransaction", "daxDbGetAllTopLevelProducts", "qvdaxCreateSession",
                             "qvdaxTerminateSession", "qvdaxSetLogger", "qvdaxSetLoggerFnPtr", "qvdaxLaunchProduct",
                             "qvdaxGetProductInstalledVersions", "qvdaxGetProductReferenceInfo",
                             "qvdaxAreUpdatesEnabled", "qvdaxGetProductInstallDirIsMoved",
                             "qvdaxGetInstalledProductsList"})
        EXPECT_NE(dlsym(handle_, name), nullptr) << name;
    // Our own classes stay inside.
    EXPECT_EQ(dlsym(handle_, "_ZN10DAXWrapper16DBSessionManager11getInstanceEv"), nullptr);
    testing::internal::CaptureStderr();
    auto terminate = reinterpret_cast<Simple>(dlsym(handle_, "qvdaxTerminateSession"));
    EXPECT_EQ(terminate(nullptr), kQVDAXNotSupported);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("qvdaxTerminateSession is not supported"), std::string::npos);
}

}  // namespace

// The install engine running as root copies only what the user who asked
// could read himself: the package folder is named by that user's request.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/QVIMInterface.h"
#include "testing/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

std::atomic<int> gEndType{0};
std::atomic<int> gErrorCode{0};

int Callback(ZQIMCallBackInfo* info) {
    if (info->type == kZQIMError) gErrorCode = info->errorCode;
    if (info->type == kZQIMError || info->type == kZQIMEndOfWorkflow) gEndType = info->type;
    return 0;
}

bool WaitForEnd(int type) {
    for (int i = 0; i < 1000; ++i) {
        if (gEndType.load() == type) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(InstallEngineReads, RootCopiesOnlyWhatTheAskingUserCanRead) {
    struct passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
    lftest::ScratchDir scratch;
    chmod(scratch.path().c_str(), 0755);
    lftest::ScopedEnv root("TRV_ROOT", scratch / "root");
    lftest::ScopedEnv home("TRV_CONSOLE_HOME", scratch / "home");
    lftest::ScopedEnv asker("TRV_REQUESTING_UID", std::to_string(nobody->pw_uid));
    const std::string payload = scratch / "bundle/products/SampleProduct";
    lftest::WriteFile(payload + "/open.txt", "open");
    lftest::WriteFile(payload + "/secret.txt", "secret");
    chmod(payload.c_str(), 0755);
    chmod((payload + "/open.txt").c_str(), 0644);
    chmod((payload + "/secret.txt").c_str(), 0600);
    const std::string driver =
        "<DriverInfo><ProductInfo><KORRCode>LFSAMPLE</KORRCode><Name>Sample</Name><VerrinVersion>1.2.0"
        "</VerrinVersion><Platform>osx10-64</Platform><EsdDirectory>" + payload +
        "</EsdDirectory><BaseVersion>1.0</BaseVersion></ProductInfo></DriverInfo>";
    // A folder of the asker's own: the engine writes there only as the asker may.
    const std::string location = scratch / "chosen";
    fs::create_directories(location);
    chown(location.c_str(), nobody->pw_uid, nobody->pw_gid);

    void* library = dlopen(LF_QVIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto start = reinterpret_cast<ZQIMStartWorkflowWithModeFn>(dlsym(library, "zqim_startWorkflowWithMode"));
    auto action = reinterpret_cast<ZQIMUserActionFn>(dlsym(library, "zqim_UserAction"));
    auto end = reinterpret_cast<ZQIMEndWorkflowFn>(dlsym(library, "zqim_endWorkflow"));
    ASSERT_TRUE(start && action && end);

    auto install = [&]() {
        gEndType = 0;
        gErrorCode = 0;
        ZQIMRequest record{};
        record.callback = &Callback;
        ASSERT_EQ(start(&record, kZQIMModeInstall), 0);
        record.data = driver.c_str();
        record.installLocation = location.c_str();
        record.action = "install";
        ASSERT_EQ(action(&record), 0);
    };

    // A file of root's own that the asker may not read: nothing is copied.
    install();
    ASSERT_TRUE(WaitForEnd(kZQIMError));
    EXPECT_EQ(gErrorCode.load(), 3002);
    ZQIMRequest cancel{};
    cancel.callback = &Callback;
    cancel.data = "";
    cancel.action = "cancel";
    action(&cancel);
    ASSERT_TRUE(WaitForEnd(kZQIMEndOfWorkflow));
    end();
    EXPECT_FALSE(fs::exists(location + "/secret.txt"));
    EXPECT_FALSE(fs::exists(location + "/open.txt"));

    // Readable by the asker: the same request installs.
    chmod((payload + "/secret.txt").c_str(), 0644);
    install();
    ASSERT_TRUE(WaitForEnd(kZQIMEndOfWorkflow));
    end();
    EXPECT_EQ(gErrorCode.load(), 0);
    struct stat st;
    ASSERT_EQ(stat((location + "/secret.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    dlclose(library);
}

}  // namespace

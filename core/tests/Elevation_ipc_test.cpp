// A parent elevates itself through the real helper tool: the tool starts a
// copy of this test program from a signed scratch bundle as the elevated
// helper (--pipename=<GUID>), the two talk over the pipes, and the parent's
// "quit" ends the helper.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "testing/support/HelperToolFixture.h"
#include "testing/support/ScratchDir.h"

namespace {

const char* const kRunVariable = "LF_ELEVATION_E2E";

std::vector<std::string> commandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

std::string pipeNameArgument() {
    for (const auto& arg : commandLine()) {
        if (arg.rfind("--pipename=", 0) == 0) return arg.substr(11);
    }
    return "";
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// What one side's gateway delivered to its workflow.
struct Side {
    std::mutex mutex;
    std::vector<std::string> names;
    MessageGateway gateway;

    bool waitFor(const std::string& name) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& n : names)
                    if (n == name) return true;
            }
            usleep(10000);
        }
        return false;
    }
};
Side* gSide = nullptr;

void deliver(MessageTarget target, const std::string& message) {
    if (target == kTargetPeer) {
        gSide->gateway.sendIPCMessage(message);
        return;
    }
    std::string name;
    getMessageFieldValue(message, "/BootStrapMsg/MsgName", name);
    std::lock_guard<std::mutex> lock(gSide->mutex);
    gSide->names.push_back(name);
}

}  // namespace

// The parent, run from the signed bundle by the test below.
TEST(ElevationEndToEnd, ParentSide) {
    const char* dir = std::getenv(kRunVariable);
    if (!dir || !pipeNameArgument().empty()) GTEST_SKIP();
    ApplicationContext::getInstance();
    // The helper tool passes its own environment on: the copy runs the helper's side.
    setenv("GTEST_FILTER", "ElevationEndToEnd.HelperSide", 1);
    Side side;
    gSide = &side;
    side.gateway.initialize("", deliver);
    std::ofstream(std::string(dir) + "/guid") << side.gateway.getPipeName();
    ASSERT_TRUE(side.gateway.elevateAndLaunchSelf(false, ""));
    ASSERT_TRUE(side.gateway.connectOverIPC(true));
    side.gateway.sendMessage(kTargetPeer, "hello", "");
    EXPECT_TRUE(side.waitFor("ack"));
    side.gateway.sendMessage(kTargetPeer, "quit", "");
    side.gateway.finalize();
    gSide = nullptr;
    ApplicationContext::deleteInstance();
}

// The elevated helper, started by the helper tool.
TEST(ElevationEndToEnd, HelperSide) {
    const char* dir = std::getenv(kRunVariable);
    const std::string name = pipeNameArgument();
    if (!dir || name.empty()) GTEST_SKIP();
    const std::string out = dir;
    {
        std::ofstream record(out + "/helper.args");
        for (size_t i = 1; i < commandLine().size(); ++i) record << commandLine()[i] << "\n";
        const char* uid = std::getenv("TRV_REQUESTING_UID");
        record << "uid=" << (uid ? uid : "") << "\n";
    }
    Side side;
    gSide = &side;
    side.gateway.initialize(name, deliver);
    ASSERT_TRUE(side.gateway.connectOverIPC(false));
    ASSERT_TRUE(side.waitFor("hello"));
    side.gateway.sendMessage(kTargetPeer, "ack", "");
    EXPECT_TRUE(side.waitFor("quit"));
    side.gateway.finalize();
    gSide = nullptr;
    if (!::testing::Test::HasFailure()) std::ofstream(out + "/helper.done") << "0";
}

TEST(ElevationEndToEnd, ParentStartsItsElevatedCopyThroughTheHelperTool) {
    if (std::getenv(kRunVariable)) GTEST_SKIP();
    lftest::ScratchDir dir;
    const std::string macos = dir / "Install.app/Contents/MacOS";
    ASSERT_EQ(std::system(("mkdir -p '" + macos + "' '" + (dir / "home") + "'").c_str()), 0);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ASSERT_EQ(std::system(("cp '" + std::string(self) + "' '" + macos + "/Install'").c_str()), 0);
    ASSERT_TRUE(lftest::SignWithBuildKey(dir / "Install.app"));

    // Root is granted the right as it is; anyone else through the test's answer.
    const std::string authMode = geteuid() == 0 ? "-u TRV_AUTH_MODE " : "TRV_AUTH_MODE=grant ";
    // Bounded, so that a parent that hangs still lets this test stop the tool below.
    const std::string command = "timeout 60 env " + authMode + kRunVariable + "='" + dir.path() +
                                "' TRV_HELPER_SOCKET='" + (dir / "helper.sock") + "' TRV_HELPER_LOG='" +
                                (dir / "helper.log") + "' TRV_HELPER_TOOL='" + lftest::HelperToolPath() +
                                "' TRV_CONSOLE_HOME='" + (dir / "home") +
                                "' GTEST_FILTER=ElevationEndToEnd.ParentSide '" + macos + "/Install' > '" +
                                (dir / "parent.out") + "' 2>&1";
    int rc = std::system(command.c_str());
    for (int i = 0; i < 1000 && !exists(dir / "helper.done"); ++i) usleep(10000);
    lftest::StopHelperTool(dir / "helper.sock");
    const std::string log =
        lftest::ReadFile(dir / "home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    ASSERT_EQ(rc, 0) << lftest::ReadFile(dir / "parent.out") << log;
    EXPECT_EQ(lftest::ReadFile(dir / "helper.done"), "0");
    EXPECT_EQ(lftest::ReadFile(dir / "helper.args"),
              "--pipename=" + lftest::ReadFile(dir / "guid") + "\nuid=" + std::to_string(geteuid()) + "\n");
    EXPECT_NE(log.find("Inside blessHelper | SMJobBlessHelper blessed successfully"), std::string::npos);
    EXPECT_NE(log.find("Launch process was successful with retCode 0"), std::string::npos);
    EXPECT_NE(lftest::ReadFile(dir / "helper.log").find("started " + macos + "/Install"), std::string::npos);
    // The parent removed its pipes at the end.
    EXPECT_FALSE(exists("/tmp/" + lftest::ReadFile(dir / "guid") + "_IN"));
}

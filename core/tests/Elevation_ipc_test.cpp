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
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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

namespace {

// A copy of this test program as the signed bundle's installer; run as the
// parent, it elevates through the helper tool (the seam build when a pause
// folder is given, with duringPause run while the tool waits before the start).
struct ElevationRun {
    lftest::ScratchDir dir;
    std::string macos = dir / "Install.app/Contents/MacOS";
    int rc = -1;

    bool prepare() {
        if (std::system(
                ("mkdir -p '" + macos + "' '" + (dir / "home") + "' '" + (dir / "pause") + "'").c_str()) != 0)
            return false;
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
        return std::system(("cp '" + std::string(self) + "' '" + macos + "/Install'").c_str()) == 0 &&
               lftest::SignWithBuildKey(dir / "Install.app");
    }

    void run(bool seam, const std::function<void()>& duringPause = nullptr) {
        // Root is granted the right as it is; anyone else through the test's answer.
        const std::string authMode = geteuid() == 0 ? "-u TRV_AUTH_MODE " : "TRV_AUTH_MODE=grant ";
        const std::string tool = seam ? lftest::HelperToolSeamPath() : lftest::HelperToolPath();
        const std::string pause = seam ? " TRV_HELPER_PAUSE_DIR='" + (dir / "pause") + "'" : "";
        // Bounded, so that a parent that hangs still lets this test stop the tool below.
        const std::string command = "timeout 60 env " + authMode + kRunVariable + "='" + dir.path() +
                                    "' TRV_HELPER_SOCKET='" + (dir / "helper.sock") + "' TRV_HELPER_LOG='" +
                                    (dir / "helper.log") + "' TRV_HELPER_TOOL='" + tool + "'" + pause +
                                    " TRV_CONSOLE_HOME='" + (dir / "home") +
                                    "' GTEST_FILTER=ElevationEndToEnd.ParentSide '" + macos +
                                    "/Install' > '" + (dir / "parent.out") + "' 2>&1";
        std::thread parent([&] { rc = std::system(command.c_str()); });
        if (seam) {
            lftest::HelperToolPause point{dir / "pause"};
            if (point.reached("start", 30000) && duringPause) duringPause();
            point.release("start");
        }
        parent.join();
        for (int i = 0; i < 1000 && !exists(dir / "helper.done"); ++i) usleep(10000);
        lftest::StopHelperTool(dir / "helper.sock");
    }
    std::string log() const {
        return lftest::ReadFile(dir / "home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
};

}  // namespace

TEST(ElevationEndToEnd, ParentStartsItsElevatedCopyThroughTheHelperTool) {
    if (std::getenv(kRunVariable)) GTEST_SKIP();
    ElevationRun run;
    ASSERT_TRUE(run.prepare());
    run.run(false);
    const std::string log = run.log();
    ASSERT_EQ(run.rc, 0) << lftest::ReadFile(run.dir / "parent.out") << log;
    EXPECT_EQ(lftest::ReadFile(run.dir / "helper.done"), "0");
    EXPECT_EQ(lftest::ReadFile(run.dir / "helper.args"), "--pipename=" + lftest::ReadFile(run.dir / "guid") +
                                                             "\nuid=" + std::to_string(geteuid()) + "\n");
    EXPECT_NE(log.find("Inside blessHelper | SMJobBlessHelper blessed successfully"), std::string::npos);
    EXPECT_NE(log.find("Launch process was successful with retCode 0"), std::string::npos);
    EXPECT_NE(lftest::ReadFile(run.dir / "helper.log").find("started " + run.macos + "/Install"),
              std::string::npos);
    // The parent removed its pipes at the end.
    EXPECT_FALSE(exists("/tmp/" + lftest::ReadFile(run.dir / "guid") + "_IN"));
}

// Contents/MacOS/Install is swapped for another
// executable while the tool pauses between its check and the start; the
// process that connects on the pipes is the signed copy.
TEST(ElevationEndToEnd, TheSignedCopyStartsWhenTheExecutableIsSwappedAfterItsCheck) {
    if (std::getenv(kRunVariable)) GTEST_SKIP();
    ElevationRun run;
    ASSERT_TRUE(run.prepare());
    const std::string installer = run.macos + "/Install";
    bool swapped = false;
    run.run(true, [&] {
        lftest::WriteFile(run.macos + "/Other", "#!/bin/sh\ntouch '" + (run.dir / "swapped.ran") + "'\n");
        chmod((run.macos + "/Other").c_str(), 0755);
        swapped = rename((run.macos + "/Other").c_str(), installer.c_str()) == 0;
    });
    ASSERT_TRUE(swapped);
    ASSERT_EQ(run.rc, 0) << lftest::ReadFile(run.dir / "parent.out") << run.log();
    EXPECT_EQ(lftest::ReadFile(run.dir / "helper.done"), "0");
    EXPECT_EQ(lftest::ReadFile(run.dir / "helper.args"), "--pipename=" + lftest::ReadFile(run.dir / "guid") +
                                                             "\nuid=" + std::to_string(geteuid()) + "\n");
    usleep(100000);
    EXPECT_FALSE(exists(run.dir / "swapped.ran"));
}

// The parent's elevation state through the real helper tool: a copy of this
// test program in a signed scratch bundle runs the state, the tool starts the
// bundle's installer (this program again) as the elevated helper on the
// parent's pipes, and the run's end sends it "quit".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "testing/support/HelperToolFixture.h"
#include "testing/support/ScratchDir.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/WorkflowTestKit.h"

using wftest::RecordingGateway;
using wftest::ScriptedWorkflow;

namespace {

const char* const kRunVariable = "LF_WORKFLOW_ELEVATION_E2E";

std::string pipeNameArgument() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0'))
        if (arg.rfind("--pipename=", 0) == 0) return arg.substr(11);
    return "";
}

std::mutex g_mutex;
std::vector<std::string> g_helperGot;
MessageGateway* g_helperGateway = nullptr;
void helperHandler(MessageTarget target, const std::string& envelope) {
    if (target == kTargetPeer) {
        g_helperGateway->sendIPCMessage(envelope);
        return;
    }
    std::string name;
    getMessageFieldValue(envelope, "/BootStrapMsg/MsgName", name);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_helperGot.push_back(name);
}

}  // namespace

// The parent, run from the signed bundle by the test below.
TEST(ParentElevationEndToEnd, ParentSide) {
    const char* dir = std::getenv(kRunVariable);
    if (!dir || !pipeNameArgument().empty()) GTEST_SKIP();
    setenv("GTEST_FILTER", "ParentElevationEndToEnd.HelperSide", 1);  // what the elevated copy runs
    ConfigXml config;
    ESDMetaData metadata(&config);
    RecordingGateway recorder;
    recorder.sendPeerMessagesOverPipes();
    ScriptedWorkflow workflow(&config, recorder.gateway(), &metadata, kModeKOVProductInstall);
    recorder.setWorkflow(&workflow);
    workflow.setState(0, [](ScriptedWorkflow&) { return -1; });
    workflow.setState(1, [](ScriptedWorkflow& w) { return WorkflowManager::launchAndElevateSelf(&w); });
    workflow.setState(45, [](ScriptedWorkflow& w) { return WorkflowManager::terminateState(&w); });
    workflow.setRows({{0, -1, 1}, {1, -1, 45}});
    std::ofstream(std::string(dir) + "/guid") << recorder.gateway()->getPipeName();
    workflow.startWorkflow(true);
    recorder.deliver("UILoaded");
    workflow.waitForWorkflowThread();
    EXPECT_EQ(workflow.ran(), (std::vector<int>{0, 1, 45}));
    EXPECT_TRUE(recorder.waitFor(kTargetPeer, "quit"));
    recorder.setWorkflow(nullptr);
    recorder.gateway()->finalize();
}

// The elevated helper, started by the helper tool.
TEST(ParentElevationEndToEnd, HelperSide) {
    const char* dir = std::getenv(kRunVariable);
    const std::string name = pipeNameArgument();
    if (!dir || name.empty()) GTEST_SKIP();
    MessageGateway gateway;
    g_helperGateway = &gateway;
    gateway.initialize(name, helperHandler);
    ASSERT_TRUE(gateway.connectOverIPC(false));
    bool quit = false;
    for (int i = 0; i < 2000 && !quit; ++i) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            for (const std::string& n : g_helperGot) quit = quit || n == "quit";
        }
        if (!quit) usleep(10000);
    }
    gateway.finalize();
    g_helperGateway = nullptr;
    if (quit) std::ofstream(std::string(dir) + "/helper.done") << getuid();
}

TEST(ParentElevationEndToEnd, AGrantedElevationConnectsTheParentToTheHelperTheToolStarted) {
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
    const std::string command = "timeout 60 env " + authMode + kRunVariable + "='" + dir.path() +
                                "' TRV_HELPER_SOCKET='" + (dir / "helper.sock") + "' TRV_HELPER_LOG='" +
                                (dir / "helper.log") + "' TRV_HELPER_TOOL='" + lftest::HelperToolPath() +
                                "' TRV_CONSOLE_HOME='" + (dir / "home") +
                                "' GTEST_FILTER=ParentElevationEndToEnd.ParentSide '" + macos +
                                "/Install' > '" + (dir / "parent.out") + "' 2>&1";
    const int rc = std::system(command.c_str());
    for (int i = 0; i < 1000 && lftest::ReadFile(dir / "helper.done").empty(); ++i) usleep(10000);
    lftest::StopHelperTool(dir / "helper.sock");
    const std::string log =
        lftest::ReadFile(dir / "home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    ASSERT_EQ(rc, 0) << lftest::ReadFile(dir / "parent.out") << log;
    EXPECT_FALSE(lftest::ReadFile(dir / "helper.done").empty());
    EXPECT_NE(lftest::ReadFile(dir / "helper.log").find("started " + macos + "/Install"), std::string::npos);
    EXPECT_EQ(access(("/tmp/" + lftest::ReadFile(dir / "guid") + "_IN").c_str(), F_OK), -1);
}

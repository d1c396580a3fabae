#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/MessageGateway.h"
#include "core/QVBSException.h"
#include "core/StartupSteps.h"
#include "core/tests/SpineDoubles.h"
#include "testing/support/ScratchDir.h"
#include "utils/EventUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::EventUtils;

namespace {

struct Delivery {
    int target;
    std::string name, data;
};

// Plays the application's handler: target 2 goes to the pipe, the others are
// recorded as the view's or the workflow's; text that is no envelope is
// refused with an exception, as the application does.
struct Recorder {
    std::mutex mutex;
    std::vector<Delivery> deliveries;
    void* event = EventUtils::CreateEvnt();
    MessageGateway* gateway = nullptr;
    ~Recorder() { EventUtils::DestroyEvent(event); }

    int count(int target, const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& d : deliveries) n += d.target == target && d.name == name;
        return n;
    }
    bool waitFor(int target, const std::string& name, Delivery* out = nullptr, int ms = 15000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& d : deliveries) {
                    if (d.target == target && d.name == name) {
                        if (out) *out = d;
                        return true;
                    }
                }
            }
            if (std::chrono::steady_clock::now() > until) return false;
            EventUtils::WaitforEvent(event, 50);
        }
    }
};
Recorder* gRecorder = nullptr;

void handle(MessageTarget target, const std::string& message) {
    if (target == 2) {
        gRecorder->gateway->sendIPCMessage(message);
        return;
    }
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(message)) throw QVBSException(1);
    Delivery d{static_cast<int>(target), "", ""};
    xml.stringValueForXQuery("/BootStrapMsg/MsgName", d.name);
    xml.stringValueForXQuery("/BootStrapMsg/MsgData", d.data);
    {
        std::lock_guard<std::mutex> lock(gRecorder->mutex);
        gRecorder->deliveries.push_back(d);
    }
    EventUtils::SetEvnt(gRecorder->event);
}

const char* const kData = "<messageData><a>x&amp;y</a></messageData>";

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(MessageGateway, SendMessageWrapsNameAndDataForTheHandler) {
    Recorder recorder;
    gRecorder = &recorder;
    MessageGateway gateway;
    recorder.gateway = &gateway;
    gateway.sendMessage(kTargetWorkflow, "dropped", "");  // no handler yet
    const std::string guid = gateway.getPipeName();
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_TRUE(gateway.initialize("", handle));
    EXPECT_EQ(gateway.getPipeName(), guid);  // an empty name keeps the GUID

    gateway.sendMessage(kTargetWorkflow, "quit", "");
    gateway.sendMessage(kTargetView, "progress", kData);
    ASSERT_EQ(recorder.deliveries.size(), 2u);
    EXPECT_EQ(recorder.deliveries[0].target, 1);
    EXPECT_EQ(recorder.deliveries[0].name, "quit");
    EXPECT_EQ(recorder.deliveries[0].data, "");
    EXPECT_EQ(recorder.deliveries[1].target, 0);
    EXPECT_EQ(recorder.deliveries[1].data, kData);

    // Not connected: nothing is written; finalize of an unconnected gateway is harmless.
    EXPECT_EQ(gateway.sendIPCMessage("<BootStrapMsg/>"), -4);
    gateway.sendMessage(kTargetPeer, "quit", "");
    EXPECT_EQ(gateway.finalize(), 0);
    EXPECT_EQ(gateway.finalize(), 0);
    EXPECT_TRUE(gateway.initialize("named", handle));
    EXPECT_EQ(gateway.getPipeName(), "named");
    gRecorder = nullptr;
}

namespace {

// The helper side in a child process: echoes every message, sends one packet
// that is no envelope, says "bye", then either leaves at once or waits for the
// parent to go and counts the "quit" its gateway reports.
int runHelper(const std::string& name, bool waitForParentToLeave) {
    Recorder recorder;
    gRecorder = &recorder;
    MessageGateway gateway;
    recorder.gateway = &gateway;
    gateway.initialize(name, handle);
    if (!gateway.connectOverIPC(false)) return 10;
    Delivery hello;
    if (!recorder.waitFor(1, "hello", &hello)) return 11;
    gateway.sendMessage(kTargetPeer, "echo", hello.data);
    if (gateway.sendIPCMessage("not an envelope") != 0) return 12;
    gateway.sendMessage(kTargetPeer, "bye", "");
    if (waitForParentToLeave) {
        if (!recorder.waitFor(1, "quit")) return 13;
        usleep(200000);
        if (recorder.count(1, "quit") != 1) return 14;
    }
    gateway.finalize();
    gRecorder = nullptr;
    return 0;
}

// The parent side in the test process, connected to runHelper in a child.
struct ParentWithHelper {
    Recorder recorder;
    MessageGateway gateway;
    std::string name;
    pid_t pid = -1;

    bool start(bool helperWaitsForParentToLeave) {
        gRecorder = &recorder;
        recorder.gateway = &gateway;
        gateway.initialize("", handle);
        name = gateway.getPipeName();
        if (!gateway.preparePipes()) return false;
        pid = fork();
        if (pid == 0) _exit(runHelper(name, helperWaitsForParentToLeave));
        if (!gateway.connectOverIPC(true)) return false;
        gateway.sendMessage(kTargetPeer, "hello", kData);
        return true;
    }
    // The helper's exit code, -1 when it did not exit normally.
    int helperExit() {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~ParentWithHelper() {
        if (pid > 0) waitpid(pid, nullptr, WNOHANG);
        gRecorder = nullptr;
    }
};

}  // namespace

TEST(MessageGateway, PeersExchangeEnvelopesAndParentHearsOnceWhenHelperLeaves) {
    ParentWithHelper parent;
    ASSERT_TRUE(parent.start(false));
    EXPECT_TRUE(parent.gateway.isActive());
    Delivery echo;
    ASSERT_TRUE(parent.recorder.waitFor(1, "echo", &echo));
    EXPECT_EQ(echo.data, kData);
    // The packet that was no envelope was dropped; what followed still arrives.
    EXPECT_TRUE(parent.recorder.waitFor(1, "bye"));
    EXPECT_TRUE(parent.recorder.waitFor(0, "genericError"));
    usleep(200000);
    EXPECT_EQ(parent.recorder.count(0, "genericError"), 1);
    EXPECT_EQ(parent.gateway.sendIPCMessage("<BootStrapMsg/>"), -4);
    EXPECT_EQ(parent.helperExit(), 0);
    EXPECT_EQ(parent.gateway.finalize(), 0);
    EXPECT_FALSE(exists("/tmp/" + parent.name + "_IN"));  // the parent removes its pipes
    EXPECT_FALSE(exists("/tmp/" + parent.name + "_OUT"));
}

TEST(MessageGateway, HelperGetsQuitOnceWhenParentLeaves) {
    ParentWithHelper parent;
    ASSERT_TRUE(parent.start(true));
    ASSERT_TRUE(parent.recorder.waitFor(1, "bye"));
    EXPECT_EQ(parent.gateway.finalize(), 0);
    EXPECT_EQ(parent.helperExit(), 0);
    EXPECT_EQ(parent.recorder.count(0, "genericError"), 0);  // finalize ends quietly
}

TEST(MessageGateway, AClearedConnectionSendsNothingMoreToThePeer) {
    ParentWithHelper parent;
    ASSERT_TRUE(parent.start(true));
    ASSERT_TRUE(parent.recorder.waitFor(1, "bye"));
    ASSERT_TRUE(parent.gateway.isActive());
    parent.gateway.clearIPCConnected();
    EXPECT_FALSE(parent.gateway.isActive());
    EXPECT_EQ(parent.gateway.sendIPCMessage("<BootStrapMsg/>"), -4);
    EXPECT_EQ(parent.gateway.finalize(), 0);
    EXPECT_EQ(parent.helperExit(), 0);
}

TEST(MessageGateway, HelperRefusesPipesItWouldHaveToMake) {
    MessageGateway helper;
    helper.initialize("lfgw_missing_" + std::to_string(getpid()), nullptr);
    EXPECT_FALSE(helper.connectOverIPC(false));
    EXPECT_FALSE(helper.isActive());
    EXPECT_EQ(helper.finalize(), 0);
}

// launchSelf starts "<running bundle>/Contents/MacOS/Install": the test runs a
// copy of itself inside a scratch bundle whose Install records its arguments.
TEST(MessageGateway, LaunchSelfStartsTheBundleExecutableWithThePipeName) {
    if (const char* out = getenv("LF_GATEWAY_LAUNCH_OUT")) {
        MessageGateway gateway;
        gateway.initialize("", nullptr);
        std::ofstream(out) << gateway.getPipeName();
        bool started = gateway.launchSelf(false, "", "", false);
        // Its own helper's pipes were made for it, and go at finalize.
        bool made = exists("/tmp/" + gateway.getPipeName() + "_IN");
        gateway.finalize();
        ASSERT_TRUE(started);
        ASSERT_TRUE(made);
        ASSERT_FALSE(exists("/tmp/" + gateway.getPipeName() + "_IN"));
        return;
    }
    lftest::ScratchDir dir;
    const std::string macos = dir / "Rec.app/Contents/MacOS";
    ASSERT_EQ(system(("mkdir -p '" + macos + "'").c_str()), 0);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ASSERT_EQ(system(("cp '" + std::string(self) + "' '" + macos + "/gwtest'").c_str()), 0);
    lftest::WriteFile(
        macos + "/Install",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argv.tmp\"\n"
        "mv \"$(dirname \"$0\")/argv.tmp\" \"$(dirname \"$0\")/argv\"\n");
    ASSERT_EQ(chmod((macos + "/Install").c_str(), 0755), 0);
    const std::string guidFile = dir / "guid";
    const std::string command = "LF_GATEWAY_LAUNCH_OUT='" + guidFile + "' '" + macos +
                                "/gwtest' --gtest_filter=MessageGateway.LaunchSelf* > '" +
                                (dir / "child.log") + "' 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << lftest::ReadFile(dir / "child.log");
    for (int i = 0; i < 500 && !exists(macos + "/argv"); ++i) usleep(10000);
    const std::string guid = lftest::ReadFile(guidFile);
    ASSERT_EQ(guid.size(), 36u);
    EXPECT_EQ(lftest::ReadFile(macos + "/argv"), "--pipename=" + guid + "\n");
}

namespace {

// The gateway as the run uses it: made by the step table, delivering through
// ApplicationContext::handleMessage to the spine's doubles.
class GatewayRunTest : public ::testing::Test {
protected:
    GatewayRunTest() : env_("TRV_CONSOLE_HOME", home_.path()) {
        lftest::scenario() = lftest::Scenario();
        lftest::recorded() = lftest::Recorded();
        lftest::installDoubles();
        MessageGateway::installSteps(startupSteps());
    }
    ~GatewayRunTest() override {
        ApplicationContext::deleteInstance();
        startupSteps() = defaultStartupSteps();
    }
    int delivered(const std::string& entry) {
        int n = 0;
        for (const auto& d : lftest::recorded().delivered) n += d == entry;
        return n;
    }
    std::string log() {
        return lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }

    lftest::ScratchDir home_;
    lftest::ScopedEnv env_;
};

}  // namespace

TEST_F(GatewayRunTest, MessagesReachTheWorkflowUnchanged) {
    ApplicationContext& context = ApplicationContext::getInstance();
    context.startChildWorkFlow();
    ASSERT_TRUE(startupSteps().initializeGateway(context, ""));
    MessageGateway* gateway = MessageGateway::runGateway();
    ASSERT_NE(gateway, nullptr);
    gateway->sendMessage(kTargetWorkflow, "quit", "");
    gateway->sendMessage(kTargetWorkflow, "data", kData);
    EXPECT_EQ(delivered("workflow:quit:"), 1);
    EXPECT_EQ(delivered(std::string("workflow:data:") + kData), 1);
    context.finalize();  // never connected: nothing to close
    ApplicationContext::deleteInstance();
    EXPECT_EQ(MessageGateway::runGateway(), nullptr);
}

TEST_F(GatewayRunTest, PeerPacketsGoToTheWorkflowAndTheEndOfThePeerToTheView) {
    ApplicationContext& context = ApplicationContext::getInstance();
    context.startParentWorkFlow();  // the doubles' workflow ends the view's loop at once
    ASSERT_TRUE(startupSteps().initializeGateway(context, ""));
    MessageGateway* gateway = MessageGateway::runGateway();
    const std::string name = gateway->getPipeName();
    ASSERT_TRUE(gateway->preparePipes());
    pid_t pid = fork();
    if (pid == 0) {
        CommBridgeImpl helper;
        if (helper.initCommBridge(CommunicationBridge::kHelper, name, true, 10000, nullptr, nullptr, false) !=
            0)
            _exit(10);
        CommunicationBridge::CBPacket p;
        p.type = 10;
        p.text = "not xml";
        if (helper.CBWritePacket(p) != 0) _exit(11);
        // Sent to the view by the helper, delivered to the parent's workflow.
        p.text = "<BootStrapMsg><MsgName>hello</MsgName><MsgData>d</MsgData></BootStrapMsg>";
        if (helper.CBWritePacket(p) != 0) _exit(12);
        usleep(100000);
        helper.closeBridge();
        _exit(0);
    }
    ASSERT_TRUE(gateway->connectOverIPC(true));
    // The end of the peer is logged just before the view hears of it.
    for (int i = 0; i < 1000 && log().find("readPacket: Failed to ReadPacket") == std::string::npos; ++i)
        usleep(10000);
    usleep(300000);
    EXPECT_EQ(gateway->sendIPCMessage("<BootStrapMsg/>"), -4);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(delivered("workflow:hello:d"), 1);
    EXPECT_EQ(delivered("view:genericError:"), 1);
    const std::string text = log();
    EXPECT_NE(text.find("Failed to initialize the XMLParser for xml: 'not xml'"), std::string::npos);
    EXPECT_NE(text.find("Dropped a message from the peer process"), std::string::npos);
    context.finalize();
    EXPECT_FALSE(exists("/tmp/" + name + "_IN"));
}

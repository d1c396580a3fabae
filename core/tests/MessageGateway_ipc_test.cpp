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
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "core/QVBSException.h"
#include "core/StartupSteps.h"
#include "core/tests/SpineDoubles.h"
#include "testing/support/ScratchDir.h"
#include "utils/EventUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::EventUtils;

namespace {

struct Delivery {
    int target;
    std::string name, data;
    std::string envelope;  // as the handler got it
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
    Delivery d{static_cast<int>(target), "", "", message};
    getMessageFieldValue(xml, "/BootStrapMsg/MsgName", d.name);
    getMessageFieldValue(xml, "/BootStrapMsg/MsgData", d.data);
    {
        std::lock_guard<std::mutex> lock(gRecorder->mutex);
        gRecorder->deliveries.push_back(d);
    }
    EventUtils::SetEvnt(gRecorder->event);
}

const char* const kData = "<messageData><a>x&amp;y</a></messageData>";

// Ordinary UTF-8 text, and its envelope as it has always been on the wire.
const char* const kOrdinary = "path /home/u/caf\xc3\xa9 <a&b>";
const char* const kOrdinaryEnvelope =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BootStrapMsg>\n  <MsgName>m</MsgName>\n"
    "  <MsgData>path /home/u/caf\xc3\xa9 &lt;a&amp;b&gt;</MsgData>\n</BootStrapMsg>\n";

// Data that XML 1.0 cannot carry as text: a Latin-1 name, a control
// character, every byte from 1 to 255; and message data holding a Latin-1 name.
std::vector<std::string> unusualData() {
    std::string every;
    for (int b = 1; b < 256; ++b) every.push_back(static_cast<char>(b));
    return {"path /home/u/caf\xe9", "detail\x01", every, getMessageXMLForData("path", "caf\xe9")};
}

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
    // Ordinary text keeps the envelope's plain form.
    gateway.sendMessage(kTargetWorkflow, "m", kOrdinary);
    ASSERT_EQ(recorder.deliveries.size(), 3u);
    EXPECT_EQ(recorder.deliveries[2].envelope, kOrdinaryEnvelope);
    EXPECT_EQ(recorder.deliveries[2].data, kOrdinary);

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

// The helper side's gateway in a child process, recording what it receives.
struct HelperSide {
    Recorder recorder;
    MessageGateway gateway;
    explicit HelperSide(const std::string& name) {
        gRecorder = &recorder;
        recorder.gateway = &gateway;
        gateway.initialize(name, handle);
    }
    ~HelperSide() { gRecorder = nullptr; }
};

// The helper side in a child process: echoes every message, sends one packet
// that is no envelope, says "bye", then either leaves at once or waits for the
// parent to go and counts the "quit" its gateway reports.
int runHelper(const std::string& name, bool waitForParentToLeave) {
    HelperSide side(name);
    Recorder& recorder = side.recorder;
    MessageGateway& gateway = side.gateway;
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
    return 0;
}

// The parent side in the test process, connected to runHelper in a child.
struct ParentWithHelper {
    Recorder recorder;
    MessageGateway gateway;
    std::string name;
    pid_t pid = -1;

    bool start(bool helperWaitsForParentToLeave) {
        if (!startWith(helperWaitsForParentToLeave ? runWaitingHelper : runLeavingHelper)) return false;
        gateway.sendMessage(kTargetPeer, "hello", kData);
        return true;
    }
    // Connected to helper(pipe name) running in a child.
    bool startWith(int (*helper)(const std::string&)) {
        gRecorder = &recorder;
        recorder.gateway = &gateway;
        gateway.initialize("", handle);
        name = gateway.getPipeName();
        if (!gateway.preparePipes()) return false;
        pid = fork();
        if (pid == 0) _exit(helper(name));
        return gateway.connectOverIPC(true);
    }
    static int runWaitingHelper(const std::string& name) { return runHelper(name, true); }
    static int runLeavingHelper(const std::string& name) { return runHelper(name, false); }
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

namespace {

// The helper for AnyBytesCrossThePipes: checks the "m" messages against what
// the parent sends, echoes each back unchanged, says "done" and leaves.
int runEchoHelper(const std::string& name) {
    HelperSide side(name);
    Recorder& recorder = side.recorder;
    MessageGateway& gateway = side.gateway;
    if (!gateway.connectOverIPC(false)) return 10;
    if (!recorder.waitFor(1, "done")) return 11;
    std::vector<Delivery> got;
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        for (const auto& d : recorder.deliveries)
            if (d.name == "m") got.push_back(d);
    }
    std::vector<std::string> expected = unusualData();
    expected.insert(expected.begin(), kOrdinary);
    if (got.size() != expected.size()) return 12;
    if (got[0].envelope != kOrdinaryEnvelope) return 13;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].data != expected[i]) return 20 + static_cast<int>(i);
    for (const auto& d : got) gateway.sendMessage(kTargetPeer, "m", d.data);
    gateway.sendMessage(kTargetPeer, "done", "");
    gateway.finalize();
    return 0;
}

}  // namespace

TEST(MessageGateway, AnyBytesCrossThePipesBothWays) {
    ParentWithHelper parent;
    ASSERT_TRUE(parent.startWith(runEchoHelper));
    std::vector<std::string> sent = unusualData();
    sent.insert(sent.begin(), kOrdinary);
    for (const auto& data : sent) parent.gateway.sendMessage(kTargetPeer, "m", data);  // nothing throws
    parent.gateway.sendMessage(kTargetPeer, "done", "");
    ASSERT_TRUE(parent.recorder.waitFor(1, "done"));
    EXPECT_EQ(parent.helperExit(), 0);  // the helper got every byte
    std::vector<Delivery> echoes;
    {
        std::lock_guard<std::mutex> lock(parent.recorder.mutex);
        for (const auto& d : parent.recorder.deliveries)
            if (d.name == "m") echoes.push_back(d);
    }
    ASSERT_EQ(echoes.size(), sent.size());
    EXPECT_EQ(echoes[0].envelope, kOrdinaryEnvelope);
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(echoes[i].data, sent[i]) << i;
    // The message data document travelled as text and still reads back.
    std::string path;
    EXPECT_TRUE(getMessageFieldValue(echoes.back().data, "/messageData/path", path));
    EXPECT_EQ(path, "caf\xe9");
    EXPECT_EQ(parent.gateway.finalize(), 0);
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
    // The run's gateway of a parent whose workflow has started, with the
    // pipes made for its helper.
    MessageGateway* parentGateway() {
        ApplicationContext& context = ApplicationContext::getInstance();
        context.startParentWorkFlow();  // the doubles' workflow ends the view's loop at once
        if (!startupSteps().initializeGateway(context, "")) return nullptr;
        MessageGateway* gateway = MessageGateway::runGateway();
        return gateway && gateway->preparePipes() ? gateway : nullptr;
    }
    // Connects to the helper forked as pid and waits until the gateway has
    // seen it leave; the helper's exit code (-1 when it did not connect).
    int connectUntilThePeerLeaves(MessageGateway* gateway, pid_t pid) {
        const bool connected = gateway->connectOverIPC(true);
        // The end of the peer is logged just before the view hears of it.
        for (int i = 0;
             connected && i < 1000 && log().find("readPacket: Failed to ReadPacket") == std::string::npos;
             ++i)
            usleep(10000);
        usleep(300000);
        int status = 0;
        waitpid(pid, &status, 0);
        return connected && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    // Data that is no XML text reaches the workflow as sent; nothing is thrown at the sender.
    for (const auto& data : unusualData()) {
        EXPECT_NO_THROW(gateway->sendMessage(kTargetWorkflow, "data", data));
        EXPECT_EQ(delivered("workflow:data:" + data), 1) << ::testing::PrintToString(data);
    }
    context.finalize();  // never connected: nothing to close
    ApplicationContext::deleteInstance();
    EXPECT_EQ(MessageGateway::runGateway(), nullptr);
}

TEST_F(GatewayRunTest, PeerPacketsGoToTheWorkflowAndTheEndOfThePeerToTheView) {
    MessageGateway* gateway = parentGateway();
    ASSERT_NE(gateway, nullptr);
    const std::string name = gateway->getPipeName();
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
    EXPECT_EQ(connectUntilThePeerLeaves(gateway, pid), 0);
    EXPECT_EQ(gateway->sendIPCMessage("<BootStrapMsg/>"), -4);
    EXPECT_EQ(delivered("workflow:hello:d"), 1);
    // The error offers no retry: without its helper the run cannot go on.
    EXPECT_EQ(delivered("view:genericError:" + getMessageXMLForError(1, false, "", "")), 1);
    EXPECT_TRUE(gateway->isPeerGone());
    const std::string text = log();
    // One error line names the lost peer.
    const size_t lost = text.find("Lost the helper process: its pipes are closed");
    ASSERT_NE(lost, std::string::npos) << text;
    EXPECT_NE(text.substr(text.rfind('\n', lost) + 1, lost - text.rfind('\n', lost)).find("| [ERROR] |"),
              std::string::npos);
    EXPECT_NE(text.find("The helper is gone; ? is not sent."), std::string::npos);
    EXPECT_NE(text.find("Failed to initialize the XMLParser for xml: 'not xml'"), std::string::npos);
    EXPECT_NE(text.find("Dropped a message from the peer process"), std::string::npos);
    ApplicationContext::getInstance().finalize();
    EXPECT_FALSE(exists("/tmp/" + name + "_IN"));
}

TEST_F(GatewayRunTest, AnyBytesFromThePeerReachTheWorkflowAndNoLogLineHoldsThemEncoded) {
    MessageGateway* gateway = parentGateway();
    ASSERT_NE(gateway, nullptr);
    const std::string name = gateway->getPipeName();
    // What no log line may hold: the Base64 form of each value, and the
    // values of the two envelopes the helper gets wrong.
    std::vector<std::string> secrets = {"ZGV0YWlsAWJyb2tlbg", "c2VjcmV0AWJhZA"};
    for (const auto& data : unusualData()) {
        std::string encoded;
        StringUtils::EncodeBase64Data(data, encoded);
        secrets.push_back(encoded.substr(0, 12));
    }
    pid_t pid = fork();
    if (pid == 0) {
        HelperSide side(name);
        MessageGateway& helper = side.gateway;
        if (!helper.connectOverIPC(false)) _exit(10);
        for (const auto& data : unusualData()) helper.sendMessage(kTargetPeer, "bytes", data);
        // An envelope cut short, and one whose value does not decode: both
        // refused, with log lines that do not show them.
        helper.sendIPCMessage("<BootStrapMsg><MsgData encoding=\"base64\">ZGV0YWlsAWJyb2tlbg==</MsgData>");
        helper.sendIPCMessage(
            "<BootStrapMsg><MsgName>bad</MsgName><MsgData "
            "encoding=\"base64\">c2VjcmV0AWJhZA</MsgData></BootStrapMsg>");
        helper.sendMessage(kTargetPeer, "bye", "");
        usleep(100000);
        helper.finalize();
        _exit(0);
    }
    EXPECT_EQ(connectUntilThePeerLeaves(gateway, pid), 0);
    for (const auto& data : unusualData())
        EXPECT_EQ(delivered("workflow:bytes:" + data), 1) << ::testing::PrintToString(data);
    EXPECT_EQ(delivered("workflow:bye:"), 1);
    EXPECT_EQ(delivered("workflow:bad:"), 0);
    const std::string text = log();
    EXPECT_NE(
        text.find(
            "Failed to initialize the XMLParser for xml: '<BootStrapMsg><MsgData encoding=\"base64\">****"),
        std::string::npos);
    EXPECT_NE(text.find("Failed to decode the message envelope."), std::string::npos);
    for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    ApplicationContext::getInstance().finalize();
}

#include "core/HelperToolCommunicator.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/MessageGateway.h"
#include "core/QVBSUtils.h"
#include "platform/HelperToolSocket.h"
#include "testing/support/ScratchDir.h"
#include "utils/CommBridgeImpl.h"

namespace {

// Plays the helper tool on a socket: records each request and answers with
// the next scripted reply; kSilent holds the answer back for delayMs, kClose
// drops the connection instead of answering.
class FakeHelperTool {
public:
    static constexpr const char* kClose = "<close>";
    struct Reply {
        std::string text;
        int delayMs = 0;
    };

    explicit FakeHelperTool(const std::string& path) : path_(path) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address;
        memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = bind(listener_, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
                 listen(listener_, 8) == 0;
        thread_ = std::thread([this] { run(); });
    }
    ~FakeHelperTool() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        {
            // The client may keep its connection: end it from this side.
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : fds_) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : connections_) t.join();
        unlink(path_.c_str());
    }
    bool bound() const { return bound_; }
    void script(std::vector<Reply> replies) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_ = std::move(replies);
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    int connectionCount() const { return accepted_.load(); }

private:
    void run() {
        while (!stop_) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            ++accepted_;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                fds_.push_back(fd);
            }
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd) {
        std::string request;
        while (!stop_ && platform::helpertool::readFrame(fd, request) == 1) {
            Reply reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
                if (!replies_.empty()) {
                    reply = replies_.front();
                    replies_.erase(replies_.begin());
                }
            }
            if (reply.text == kClose) break;
            for (int waited = 0; waited < reply.delayMs && !stop_; waited += 10) usleep(10000);
            if (!platform::helpertool::writeFrame(fd, reply.text)) break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& f : fds_) {
            if (f == fd) f = -1;
        }
        close(fd);
    }

    std::string path_;
    int listener_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<Reply> replies_;
    std::vector<std::string> requests_;
    std::vector<int> fds_;
    std::thread thread_;
    std::vector<std::thread> connections_;
};

const char* const kSuccess = "<output><result>Success</result><retCode>0</retCode></output>";

class HelperToolTest : public ::testing::Test {
protected:
    HelperToolTest()
        : home_env_("TRV_CONSOLE_HOME", home_.path()),
          socket_env_("TRV_HELPER_SOCKET", dir_ / "helper.sock"),
          wait_env_("TRV_HELPER_WAIT_MS", "400"),
          log_env_("TRV_HELPER_LOG", dir_ / "helper.log"),
          tool_env_("TRV_HELPER_TOOL", std::string(LF_BINARY_DIR) + "/standins/trv-helper-tool") {
        ApplicationContext::getInstance();  // the installer's log
    }
    ~HelperToolTest() override { ApplicationContext::deleteInstance(); }

    std::string log() {
        return lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
    bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
    std::string golden(const std::string& name) {
        std::string text = lftest::ReadFile(std::string(LF_SOURCE_DIR) + "/core/tests/data/" + name);
        return text;
    }
    int send(const std::string& request, std::string& reply) {
        return HelperToolCommunicator::getInstance().sendMessageToHelperTool(request, reply, "label");
    }

    lftest::ScratchDir home_, dir_;
    lftest::ScopedEnv home_env_, socket_env_, wait_env_, log_env_, tool_env_;
};

const char* const kRequest =
    "<action><actionType>createProcess</actionType><actionArgs><waitForFinish>false</waitForFinish>"
    "</actionArgs></action>";

}  // namespace

TEST_F(HelperToolTest, RequestXmlHoldsArgumentsInOrderAndDependenciesOnlyWhenGiven) {
    FakeHelperTool tool(dir_ / "helper.sock");
    ASSERT_TRUE(tool.bound());
    tool.script({{kSuccess}, {kSuccess}});
    auto& communicator = HelperToolCommunicator::getInstance();
    std::string reply;
    EXPECT_EQ(communicator.launchElevatedProcessViaHelperTool("/Apps/Install.app/Contents/MacOS/Install", {"a", "b"},
                                                              false, reply, {}, {}),
              4);
    EXPECT_EQ(reply, kSuccess);
    // The library is taken from the bundle's platform folder, where the start-up checks its signature.
    std::string platform;
    getPlatformString(platform);
    const FileInfoStruct resource = createFileInfoStructForResourceCopy("/Volumes/Suite");
    EXPECT_EQ(resource.source, "/Volumes/Suite/resources/" + platform + "/TarvoDAX.dylib");
    EXPECT_EQ(resource.destination, "resources");
    EXPECT_EQ(communicator.launchElevatedProcessViaHelperTool("/Apps/Install.app/Contents/MacOS/Install", {"a", "b"},
                                                              false, reply, {resource}, {}),
              4);
    auto requests = tool.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], golden("helper_request_ab.xml"));
    std::string withResource = golden("helper_request_resource.xml");
    withResource.replace(withResource.find("@PLATFORM@"), 10, platform);
    EXPECT_EQ(requests[1], withResource);
    EXPECT_TRUE(logged("Action request passed to ZQHelperTool: \xE2\x80\x8B<?xml"));
    // One connection serves request after request.
    EXPECT_EQ(tool.connectionCount(), 1);
}

TEST_F(HelperToolTest, StatusFollowsTheReply) {
    FakeHelperTool tool(dir_ / "helper.sock");
    ASSERT_TRUE(tool.bound());
    struct Case {
        std::string reply;
        int status;
    } cases[] = {
        {kSuccess, 4},
        {"<output><result>Success</result></output>", 4},
        {"<output><result>SUCCESS</result><retCode>0</retCode></output>", 2},
        {"<output><result>Fail</result><errCode>4</errCode></output>", 2},
        {"not xml", 2},
    };
    for (const auto& c : cases) {
        tool.script({{c.reply}});
        std::string reply;
        EXPECT_EQ(send(kRequest, reply), c.status) << c.reply;
        EXPECT_EQ(reply, c.reply);
    }
    EXPECT_TRUE(logged("sendMessageToHelperTool initWithXMLString failed for string not xml"));
}

TEST_F(HelperToolTest, NoAnswerInTimeGivesThreeAndTheLateAnswerNeverReachesTheNextRequest) {
    FakeHelperTool tool(dir_ / "helper.sock");
    ASSERT_TRUE(tool.bound());
    const std::string late = "<output><result>Success</result><retCode>late</retCode></output>";
    tool.script({{late, 700}, {kSuccess}});
    std::string reply;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send(kRequest, reply), 3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(380));
    EXPECT_EQ(reply, "<output><result>Fail</result></output>");
    EXPECT_TRUE(logged("sendMessageToHelperTool: Wait Timed Out"));
    EXPECT_EQ(send(kRequest, reply), 4);
    EXPECT_EQ(reply, kSuccess);
    EXPECT_EQ(tool.connectionCount(), 2);
}

TEST_F(HelperToolTest, WaitForFinishWaitsBeyondTheLimit) {
    FakeHelperTool tool(dir_ / "helper.sock");
    ASSERT_TRUE(tool.bound());
    tool.script({{kSuccess, 700}});
    std::string reply;
    EXPECT_EQ(send("<action><actionArgs><waitForFinish>TRUE</waitForFinish></actionArgs></action>", reply), 4);
}

TEST_F(HelperToolTest, ClosedConnectionGivesOneThenReconnects) {
    {
        std::string reply;
        EXPECT_EQ(send(kRequest, reply), 0);  // nobody listens
        EXPECT_TRUE(logged("sendMessageToHelperTool failed!"));
    }
    FakeHelperTool tool(dir_ / "helper.sock");
    ASSERT_TRUE(tool.bound());
    tool.script({{FakeHelperTool::kClose}, {kSuccess}});
    std::string reply;
    EXPECT_EQ(send(kRequest, reply), 1);
    EXPECT_TRUE(logged("sendMessageToHelperTool ERROR"));
    EXPECT_EQ(send(kRequest, reply), 4);
    EXPECT_EQ(tool.connectionCount(), 2);
}

TEST_F(HelperToolTest, ToolThatWentAwayWhileIdleIsNoticedBeforeTheNextRequest) {
    std::string reply;
    {
        FakeHelperTool first(dir_ / "helper.sock");
        first.script({{kSuccess}});
        ASSERT_EQ(send(kRequest, reply), 4);
    }
    FakeHelperTool second(dir_ / "helper.sock");
    ASSERT_TRUE(second.bound());
    second.script({{kSuccess}});
    EXPECT_EQ(send(kRequest, reply), 4);
    EXPECT_TRUE(logged("connection with helper tool invalidated"));
}

namespace {

// elevateAndLaunchSelf from this test program: its bundle has no signed
// installer, so a fallback is tried and refused.
class HelperToolElevationTest : public HelperToolTest {
protected:
    bool elevate(const std::string& sourceFolder = "") {
        MessageGateway gateway;
        gateway.initialize("", nullptr);
        bool ok = gateway.elevateAndLaunchSelf(false, sourceFolder);
        pipeName_ = gateway.getPipeName();
        gateway.finalize();
        return ok;
    }
    std::string pipeName_;
};

}  // namespace

TEST_F(HelperToolElevationTest, CancelAndDenialEndAtOnceWithoutBlessing) {
    {
        lftest::ScopedEnv mode("TRV_AUTH_MODE", "cancel");
        EXPECT_FALSE(elevate());
        EXPECT_TRUE(logged("Authorization cancelled by user"));
    }
    {
        lftest::ScopedEnv mode("TRV_AUTH_MODE", "deny");
        EXPECT_FALSE(elevate());
        EXPECT_TRUE(logged("Unable to create authorization (-60005)"));
    }
    EXPECT_FALSE(logged("Inside blessHelper"));
    EXPECT_FALSE(logged("In elevateAndLaunchProcessFallback now"));
    struct stat st;
    EXPECT_NE(stat((dir_ / "helper.log").c_str(), &st), 0);  // the helper tool never started
    EXPECT_NE(stat(("/tmp/" + pipeName_ + "_IN").c_str(), &st), 0);
}

TEST_F(HelperToolElevationTest, RepliesWithoutUsableResultTakeTheFallback) {
    lftest::ScopedEnv mode("TRV_AUTH_MODE", "grant");
    FakeHelperTool tool(dir_ / "helper.sock");
    ASSERT_TRUE(tool.bound());
    struct Case {
        std::string reply;
        std::string logText;
    } cases[] = {
        {"<output><result>Success</result></output>", "Invalid XML returned from ZQHelperTool."},
        {"<output><result>SUCCESS</result><retCode>0</retCode></output>",
         "Failure returned by launchElevatedProcessViaHelperTool. Status: 2"},
        {"<output><result>Fail</result><errCode>4</errCode></output>",
         "Failure returned by launchElevatedProcessViaHelperTool. Status: 2"},
    };
    for (const auto& c : cases) {
        tool.script({{c.reply}});
        EXPECT_FALSE(elevate("/Volumes/Suite"));
        EXPECT_TRUE(logged(c.logText)) << c.reply;
    }
    EXPECT_TRUE(logged("Inside blessHelper | SMJobBlessHelper blessed successfully"));
    std::string platform;
    getPlatformString(platform);
    EXPECT_TRUE(logged("source /Volumes/Suite/resources/" + platform + "/TarvoDAX.dylib"));
    EXPECT_TRUE(logged("destination resources"));
    EXPECT_TRUE(logged("In elevateAndLaunchProcessFallback now"));
    // The fallback starts only a signed installer; this program's bundle has none.
    EXPECT_TRUE(logged("AuthorizationExecuteWithPrivileges failed with status: -60031"));
    // The request named the pipes, which existed before it was sent.
    ASSERT_EQ(tool.requests().size(), 3u);
    EXPECT_NE(tool.requests()[2].find("<cmdArg>--pipename=" + pipeName_ + "</cmdArg>"), std::string::npos);
    // The source folder's library goes along as the one dependency.
    EXPECT_NE(
        tool.requests()[2].find("<dependencies>\n      <file>\n        <source>/Volumes/Suite/resources/" + platform +
                                "/TarvoDAX.dylib</source>\n        <destination>resources</destination>"),
        std::string::npos)
        << tool.requests()[2];
}

TEST_F(HelperToolElevationTest, ReplyWithResultInAnyCaseAndRetCodeSucceeds) {
    lftest::ScopedEnv mode("TRV_AUTH_MODE", "grant");
    FakeHelperTool tool(dir_ / "helper.sock");
    ASSERT_TRUE(tool.bound());
    tool.script({{"<output><result>Success</result><retCode>0</retCode></output>"}});
    EXPECT_TRUE(elevate());
    EXPECT_TRUE(logged("Launch process was successful with retCode 0"));
    ASSERT_EQ(tool.requests().size(), 1u);
    EXPECT_EQ(tool.requests()[0].find("<dependencies>"), std::string::npos);  // no source folder
    EXPECT_FALSE(logged("In elevateAndLaunchProcessFallback now"));
}

TEST_F(HelperToolElevationTest, BlessingFailuresTakeTheFallback) {
    lftest::ScopedEnv mode("TRV_AUTH_MODE", "grant");
    {
        lftest::ScopedEnv os("TRV_OS_VERSION", "10.7");
        EXPECT_FALSE(elevate());
        EXPECT_TRUE(logged("Inside isXPCSupported. XPC is not supported on current OS."));
        EXPECT_TRUE(logged("Failed to bless helper tool."));
    }
    {
        // No tool answers and none can be started: six attempts 100 ms apart.
        lftest::ScopedEnv tool("TRV_HELPER_TOOL", dir_ / "missing-tool");
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(elevate());
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
        EXPECT_TRUE(logged("Inside blessHelper | Error in blessing SMJobBlessHelper"));
        EXPECT_TRUE(logged("Inside blessHelper | Error: could not start"));
    }
    EXPECT_TRUE(logged("In elevateAndLaunchProcessFallback now"));
}

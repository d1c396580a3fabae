// The helper's dispatch on the recording gateway: slot starts that fail,
// the operations that answer without the engine, and the end of related
// processes. Runs of the real helper process are in WorkFlowHelper_ipc_test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "core/ApplicationMode.h"
#include "core/MessageData.h"
#include "testing/support/ScratchDir.h"
#include "workflow/WorkFlowHelper.h"
#include "workflow/tests/WorkflowTestKit.h"

namespace {

using wftest::RecordingGateway;

class FailingStarts : public WorkFlowHelper {
public:
    using WorkFlowHelper::WorkFlowHelper;

protected:
    bool createSlotThread(AMBRELUtils::NativeThread&, AMBRELUtils::NativeThreadFunction, void*) override {
        return false;
    }
};

std::string field(const std::string& data, const std::string& path) {
    std::string value;
    getMessageFieldValue(data, path, value);
    return value;
}

// Runs the helper's workflow on a thread of its own; ends it with "quit".
class RunningHelper {
public:
    RunningHelper(WorkFlowHelper& helper, RecordingGateway& recorder) : helper_(helper), recorder_(recorder) {
        recorder.setWorkflow(&helper);
        thread_ = std::thread([this] { helper_.runWorkFlowThread(); });
    }
    ~RunningHelper() {
        recorder_.deliver("quit");
        thread_.join();
    }

private:
    WorkFlowHelper& helper_;
    RecordingGateway& recorder_;
    std::thread thread_;
};

TEST(WorkFlowHelper, WithoutPipesItSaysSoAndStillWaitsForQuit) {
    RecordingGateway recorder;
    WorkFlowHelper helper(nullptr, kModeHelper, recorder.gateway());
    {
        RunningHelper run(helper, recorder);
        ASSERT_TRUE(recorder.waitFor(kTargetPeer, "genericError"));
        const std::string data = recorder.sent()[0].data;
        EXPECT_EQ(field(data, "/messageData/errorData/errorCode"), "1");
        EXPECT_EQ(field(data, "/messageData/errorData/isResumable"), "false");
    }
    EXPECT_EQ(recorder.sent().size(), 1u);
}

TEST(WorkFlowHelper, WithoutPipesAndWithoutQuitItEndsOnItsOwn) {
    // A parent that is gone sends no "quit": the helper must not wait for ever.
    RecordingGateway recorder;
    WorkFlowHelper helper(nullptr, kModeHelper, recorder.gateway());
    recorder.setWorkflow(&helper);
    const auto start = std::chrono::steady_clock::now();
    helper.runWorkFlowThread();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(4));
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_EQ(recorder.sentNames(), (std::vector<std::string>{"2:genericError"}));
}

TEST(WorkFlowHelper, AThreadThatCannotStartAnswersWithItsSlotsError) {
    // Whatever the request, the starter's own error goes back.
    const struct {
        const char* request;
        const char* answer;
    } cases[] = {
        {"installOrvel", "orvelInstallError"},          {"uninstallOrvel", "orvelInstallError"},
        {"installQVProduct", "qvInstallError"},         {"getAvailableUpdate", "qvInstallError"},
        {"cancelQVProduct", "qvInstallError"},          {"launchQVProduct", "qvInstallError"},
        {"installThirdPartyProduct", "thirdPartyInstallError"},
        {"launchThirdPartyProduct", "thirdPartyInstallError"},
    };
    for (const auto& c : cases) {
        RecordingGateway recorder;
        FailingStarts helper(nullptr, kModeHelper, recorder.gateway());
        recorder.setWorkflow(&helper);
        recorder.deliver(c.request, "<messageData/>");
        ASSERT_TRUE(recorder.waitDelivered());
        ASSERT_EQ(recorder.sentNames(), std::vector<std::string>{std::string("2:") + c.answer}) << c.request;
        const std::string data = recorder.sent()[0].data;
        EXPECT_EQ(field(data, "/messageData/errorData/errorCode"), "1") << c.request;
        EXPECT_EQ(field(data, "/messageData/errorData/isResumable"), "false") << c.request;
    }
}

TEST(WorkFlowHelper, OperationsOfOtherSlotsAnswerThatTheyFailed) {
    // The desktop-application and external-installer operations end with
    // their own failure message; an uninstall always answers complete.
    const struct {
        const char* request;
        const char* answer;
        const char* code;
    } cases[] = {
        {"installOrvel", "orvelInstallError", "1"},
        {"downloadAndInstallOrvel", "orvelInstallError", "1"},
        {"uninstallOrvel", "orvelUninstallComplete", ""},
        {"installThirdPartyProduct", "thirdPartyInstallError", "1"},
        {"launchThirdPartyProduct", "thirdPartyLaunchError", "1"},
    };
    for (const auto& c : cases) {
        RecordingGateway recorder;
        WorkFlowHelper helper(nullptr, kModeHelper, recorder.gateway());
        {
            RunningHelper run(helper, recorder);
            ASSERT_TRUE(recorder.waitFor(kTargetPeer, "genericError"));
            recorder.deliver(c.request, "<messageData/>");
            ASSERT_TRUE(recorder.waitFor(kTargetPeer, c.answer)) << c.request;
        }
        EXPECT_EQ(field(recorder.sent().back().data, "/messageData/errorData/errorCode"), c.code) << c.request;
        EXPECT_EQ(recorder.sent().size(), 2u) << c.request;
    }
}

TEST(WorkFlowHelper, CancelWithoutAnEngineAnswersAtOnceEveryTime) {
    RecordingGateway recorder;
    WorkFlowHelper helper(nullptr, kModeHelper, recorder.gateway());
    {
        RunningHelper run(helper, recorder);
        ASSERT_TRUE(recorder.waitFor(kTargetPeer, "genericError"));
        for (size_t n = 1; n <= 2; ++n) {
            recorder.deliver("cancelQVProduct");
            ASSERT_TRUE(recorder.waitFor(kTargetPeer, "qvCancelComplete", n, std::chrono::seconds(2)));
        }
    }
    EXPECT_EQ(recorder.sentNames(),
              (std::vector<std::string>{"2:genericError", "2:qvCancelComplete", "2:qvCancelComplete"}));
}

TEST(WorkFlowHelper, KillsOnlyProcessesStartedFromTheSuitesFolders) {
    lftest::ScratchDir scratch;
    lftest::ScopedEnv root("TRV_ROOT", scratch / "root");
    namespace fs = std::filesystem;
    const std::string inside = scratch / "root/Library/Application Support/Tarvo/Tarvo Desktop Common/bin/sleep";
    const std::string beside = scratch / "root/Library/Application Support/Tarvo/Tarvo Desktop Common2/sleep";
    const std::string elsewhere = scratch / "elsewhere/sleep";
    std::vector<pid_t> pids;
    for (const std::string& path : {inside, beside, elsewhere}) {
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file("/bin/sleep", path);
        const pid_t pid = fork();
        if (pid == 0) {
            execl(path.c_str(), path.c_str(), "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        pids.push_back(pid);
    }
    usleep(200000);
    WorkFlowHelper::killAllRelatedProcesses();
    int status = 0;
    ASSERT_EQ(waitpid(pids[0], &status, 0), pids[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    for (size_t i = 1; i < pids.size(); ++i) {
        EXPECT_EQ(waitpid(pids[i], &status, WNOHANG), 0) << i;
        kill(pids[i], SIGKILL);
        waitpid(pids[i], &status, 0);
    }
}

}  // namespace

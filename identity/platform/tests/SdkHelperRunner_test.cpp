#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "identity/platform/HelperProcess.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace tarvo::ryx::internal;

// Copies a fixture helper into a scratch folder and sets its mode there, so
// the checkout's umask never decides whether it is accepted.
std::string Install(const lftest::ScratchDir& dir, const std::string& name, mode_t mode = 0700) {
    const std::string to = dir / name;
    std::filesystem::copy_file(std::string(LF_SOURCE_DIR) + "/identity/platform/tests/data/" + name, to);
    chmod(to.c_str(), mode);
    return to;
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

pid_t ReadPid(const std::string& path) {
    for (int i = 0; i < 400; ++i) {
        const std::string text = lftest::ReadFile(path);
        if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(SdkHelperRunner, AnswersAreRead) {
    lftest::ScratchDir dir;
    const std::string helper = Install(dir, "answer.sh");
    const struct {
        const char* answer;
        bool withPairs;
        uint32_t result;
        int status;
        const char* value;
        HelperAnswerPairs pairs;
    } cases[] = {
        {"0@KeyChainSeparator@\\nword@KeyChainSeparator@\\n", false, 0, 0, "\nword", {}},
        {"3@KeyChainSeparator@word", false, 0, 3, "word", {}},
        {"3@KeyChainSeparator@", false, 1, 3, "old", {}},
        {"4@KeyChainSeparator@\\nrest", false, 0, 4, "old", {}},
        {"  7 and no separator", false, 0, 7, "old", {}},
        {"", false, 0, 0, "old", {}},
        {"1@KeyChainSeparator@\\nv@KeyChainSeparator@a@KeyChainSeparator@b@KeyChainSeparator@c@KeyChainSeparator@"
         "d@KeyChainSeparator@e@KeyChainSeparator@\\n",
         true, 0, 1, "\nv", {{"a", "b"}, {"c", "d"}}},
        {"1@KeyChainSeparator@\\nv@KeyChainSeparator@@KeyChainSeparator@n@KeyChainSeparator@@KeyChainSeparator@"
         "x@KeyChainSeparator@",
         true, 0, 1, "\nv", {{"n", "x"}}},
        {"2@KeyChainSeparator@\\nv@KeyChainSeparator@a@KeyChainSeparator@b@KeyChainSeparator@", false, 0, 2, "\nv", {}},
    };
    for (const auto& c : cases) {
        lftest::ScopedEnv answer("ANSWER", c.answer);
        SecureStorageStatus status = SecureStorageStatus(99);
        std::string value = "old";
        HelperAnswerPairs pairs;
        EXPECT_EQ(CreateNewProcess(helper, {}, status, value, c.withPairs ? &pairs : nullptr, true), c.result)
            << c.answer;
        EXPECT_EQ(status, c.status) << c.answer;
        EXPECT_EQ(value, c.value) << c.answer;
        EXPECT_EQ(pairs, c.pairs) << c.answer;
    }
}

TEST(SdkHelperRunner, LargeErrorOutputDoesNotBlock) {
    lftest::ScratchDir dir;
    SecureStorageStatus status = SecureStorageSuccess;
    std::string value;
    EXPECT_EQ(CreateNewProcess(Install(dir, "noisy.sh"), {}, status, value, nullptr, true), 0u);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(value, "done");
}

TEST(SdkHelperRunner, AHungHelperIsKilledAfterTheLimit) {
    lftest::ScratchDir dir;
    lftest::ScopedEnv limit("TRV_RYXU_WAIT_MS", "1000");
    lftest::ScopedEnv pidFile("PIDFILE", dir / "pid");
    SecureStorageStatus status = SecureStorageSuccess;
    std::string value = "old";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CreateNewProcess(Install(dir, "sleeper.sh"), {}, status, value, nullptr, true), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const pid_t pid = ReadPid(dir / "pid");
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(Alive(pid));
    EXPECT_EQ(value, "old");
}

TEST(SdkHelperRunner, NotWaitedRunsInItsFolderAndLeavesNoZombie) {
    lftest::ScratchDir dir;
    lftest::ScopedEnv pidFile("PIDFILE", dir / "pid");
    SecureStorageStatus status = SecureStorageStatus(42);
    std::string value = "old";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CreateNewProcess(Install(dir, "sleeper.sh"), {"--caller", "two words"}, status, value, nullptr, false),
              0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(status, 42);
    EXPECT_EQ(value, "old");
    const pid_t pid = ReadPid(dir / "pid");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(lftest::ReadFile(dir / "pid.args"), "--caller\ntwo words\n");
    EXPECT_EQ(std::filesystem::canonical(lftest::ReadFile(dir / "pid.cwd").substr(0, lftest::ReadFile(dir / "pid.cwd").size() - 1)),
              std::filesystem::canonical(dir.path()));
    kill(pid, SIGKILL);
    // The runner's reaper collects it: the pid disappears instead of staying a zombie.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !std::filesystem::exists("/proc/" + std::to_string(pid));
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST(SdkHelperRunner, OnlyTrustedHelpersStart) {
    lftest::ScratchDir dir;
    lftest::ScopedEnv answer("ANSWER", "3@KeyChainSeparator@word");
    const std::string groupWritable = Install(dir, "answer.sh", 0770);
    const std::string link = dir / "link.sh";
    std::filesystem::create_symlink(Install(dir, "noisy.sh"), link);
    lftest::ScratchDir open;
    chmod(open.path().c_str(), 0777);
    const std::string inOpenFolder = Install(open, "answer.sh");
    for (const std::string& path : {groupWritable, link, inOpenFolder, dir / "missing.sh", std::string()}) {
        SecureStorageStatus status = SecureStorageStatus(42);
        std::string value = "old";
        EXPECT_EQ(CreateNewProcess(path, {}, status, value, nullptr, true), 1u) << path;
        EXPECT_EQ(status, 42) << path;
        EXPECT_EQ(value, "old") << path;
    }
}

}  // namespace

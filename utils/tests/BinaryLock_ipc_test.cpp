/*
 * Exercises a lock backed by a System V semaphore set, first on its own and then underneath a log
 * target that two processes write through. The tests look at the set from outside, by ftok and
 * semget, to see when it exists and when it is gone. Forked children act as the competing
 * processes, and a pipe or waitpid keeps parent and child in step.
 */
#include "utils/logging/BinaryLock.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>

#include "testing/support/ScratchDir.h"
#include "utils/logging/LogTargetDefault.h"
#include "utils/logging/Logger.h"
#include "utils/logging/LoggingCore.h"

namespace {

bool SetExists(const std::string& path) {
    key_t key = ftok(path.c_str(), 11);
    // Without a creation flag semget only looks the set up, so asking never makes one. A key of -1
    // means ftok could not use the path, which counts as no set.
    return key != -1 && semget(key, 0, 0) != -1;
}

// A lock set is keyed by the file's inode, which the file system hands out
// again after a delete: a set another process left for an old file would be
// taken for this one's. Keep making files until one's key has no set.
std::string FileWithFreeKey(const lftest::ScratchDir& dir) {
    for (int i = 0;; ++i) {
        std::string file = dir / ("f" + std::to_string(i) + ".log");
        lftest::WriteFile(file, "");
        if (!SetExists(file)) return file;
    }
}

TEST(LogWriterLock, CreateNeedsAnExistingPath) {
    lftest::ScratchDir dir;
    ambrel::BinaryLock lock;
    EXPECT_FALSE(lock.create(dir / "missing", 11));
    // After a failed create the lock must refuse to wait, while finalize still has to succeed.
    EXPECT_FALSE(lock.wait());
    EXPECT_TRUE(lock.finalize());
}

TEST(LogWriterLock, LastDetachRemovesTheSet) {
    lftest::ScratchDir dir;
    std::string file = FileWithFreeKey(dir);
    ambrel::BinaryLock a, b;
    ASSERT_TRUE(a.create(file, 11));
    ASSERT_TRUE(b.create(file, 11));
    EXPECT_EQ(a.id(), b.id());
    // Two objects in one process count as two users: the set has to survive the first finalize and
    // go with the second.
    EXPECT_TRUE(a.finalize());
    EXPECT_TRUE(SetExists(file));
    EXPECT_TRUE(b.finalize());
    EXPECT_FALSE(SetExists(file));
}

TEST(LogWriterLock, HeldLockTimesOutInsteadOfHanging) {
    lftest::ScratchDir dir;
    std::string file = FileWithFreeKey(dir);
    ambrel::BinaryLock holder;
    ASSERT_TRUE(holder.create(file, 11));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The other process takes the lock and never gives it back while we wait.
        ambrel::BinaryLock l;
        bool ok = l.create(file, 11) && l.wait();
        char c = ok ? 1 : 0;
        (void)!write(ready[1], &c, 1);
        // Four seconds is longer than the three-second bound below, so a wait that ended only
        // because this child exited would fail the test.
        sleep(4);
        _exit(0);
    }
    char c = 0;
    // Blocks until the child reports that it holds the lock; without this the parent's wait could
    // win the race and succeed.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(holder.wait());
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(3));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The dead holder's hold is undone by the system.
    EXPECT_TRUE(holder.wait());
    EXPECT_TRUE(holder.release());
    close(ready[0]);
    close(ready[1]);
}

TEST(LogWriterLock, TwoProcessesShareOneFileWithoutTornLines) {
    lftest::ScratchDir home;
    lftest::ScopedEnv env("TRV_CONSOLE_HOME", home.path());
    // As above: a log file whose key no leftover set already holds.
    std::string folder, path;
    for (int i = 0;; ++i) {
        folder = home / ("logs" + std::to_string(i));
        std::filesystem::create_directories(folder);
        path = folder + "/QVInstaller.log";
        lftest::WriteFile(path, "");
        if (!SetExists(path)) break;
    }
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        if (pids[p] == 0) {
            // Target and logger are built after the fork, so the two writers have only the file
            // and its lock in common.
            ambrel::LogTargetDefault target("ipc");
            bool ok = target.setLogFile("QVInstaller.log", folder.c_str()) &&
                      ambrel::LoggingCore::getInstance().registerTarget(&target);
            ambrel::Logger logger("ipc", std::to_string(p).c_str(), "D", "S", "C");
            // Each process writes 300 copies of its own letter, 'a' for 0 and 'b' for 1, which
            // makes a foreign or missing piece show up.
            std::string body(300, static_cast<char>('a' + p));
            for (int i = 0; ok && i < 2000; ++i) logger.info("%d %s", i, body.c_str());
            ok = ok && ambrel::LoggingCore::getInstance().unregisterTarget(&target);
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(lftest::ReadFile(path));
    std::string line;
    int count[2] = {0, 0};
    // Captures the session field, 0 or 1. The checks below tie the last letter to that session and
    // demand exactly 300 characters after the last space.
    std::regex shape(R"(^.* \| \[INFO\] \| ([01]) \| D \| S \| C \|  \|  \| \d+ \| \d+ \| \d+ ([ab])+$)");
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 120);
        int p = m[1].str()[0] - '0';
        EXPECT_EQ(line.back(), 'a' + p);
        EXPECT_EQ(line.size() - line.find_last_of(' ') - 1, 300u);
        ++count[p];
    }
    EXPECT_EQ(count[0], 2000);
    EXPECT_EQ(count[1], 2000);
    EXPECT_FALSE(SetExists(path));
}

}  // namespace

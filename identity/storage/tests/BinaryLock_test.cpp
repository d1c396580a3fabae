/*
 * Checks BinaryLock on real files in a scratch folder, both through its lock file (create and
 * release) and through the descriptors it opens under a read or write lock. Contention comes from
 * a forked child in one test and from several lock objects of one process in another. Waits are
 * real, so the contention tests take about as long as the retry budget. The remaining tests cover
 * the accepted range of that budget and paths that are missing or not regular files.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "identity/storage/BinaryLock.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"

namespace {

using namespace tarvo::ryx::internal;
using StorageBinaryLock = sdktest::SdkStorageTest;

double SecondsOf(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A failed stat gives 0, so a missing file cannot pass for one with mode 0600; the mask drops the
// file type bits.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(StorageBinaryLock, AnotherProcessHoldingTheLockTimesOutCreate) {
    const std::string path = dir_ / "l";
    // The child reports through held whether it got the lock, and done keeps it alive: it holds
    // the lock until the parent closes the write end.
    int held[2], done[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        close(held[0]);
        // The child must drop its own copy of the write end, or its read below would not see end
        // of file and it would hold the lock forever.
        close(done[1]);
        BinaryLock lock;
        const char ok = lock.create(path) ? '1' : '0';
        if (write(held[1], &ok, 1) != 1) _exit(2);
        char c;
        while (read(done[0], &c, 1) > 0) {
        }
        // _exit skips destructors and the test framework's exit work in the child; the lock goes
        // when the kernel closes the process's descriptors.
        _exit(0);
    }
    // With the parent's copy closed, a child that dies before writing makes the read below return
    // 0 instead of blocking.
    close(held[1]);
    close(done[0]);
    char ok = 0;
    ASSERT_EQ(read(held[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    BinaryLock lock;
    long long error = 0;
    bool created = true;
    const double waited = SecondsOf([&] { created = lock.create(path, error); });
    EXPECT_FALSE(created);
    EXPECT_EQ(error, EWOULDBLOCK);
    // 1000 tries 1 ms apart; a budget of 5000 would need at least 5 s.
    EXPECT_GE(waited, 0.9);
    EXPECT_LE(waited, 3.0);
    EXPECT_NE(sdkLog().find("create: Lock aquire timed out!!"), std::string::npos) << sdkLog();

    // Ends the child's read loop. The waitpid below must come before the next create, since only
    // the child's exit frees the lock.
    close(done[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    error = 0;
    EXPECT_TRUE(lock.create(path, error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(lock.release());
    EXPECT_EQ(ModeOf(path), 0600u);  // the lock file stays
    EXPECT_EQ(lock.getLockFilePath(), path);
}

TEST_F(StorageBinaryLock, WaitTimeoutKeepsOnlyTheAllowedRange) {
    // Both bounds are inclusive, and a value outside them falls back to 5000 instead of being
    // clamped: 999 gives 5000, not 1000, and 60001 gives 5000, not 60000.
    const struct {
        unsigned long given;
        uint64_t tries;
    } cases[] = {{0, 5000}, {999, 5000}, {1000, 1000}, {30000, 30000}, {60000, 60000}, {60001, 5000}};
    for (const auto& c : cases) {
        BinaryLock lock;
        EXPECT_EQ(lock.getTryCount(), 1000u);
        lock.setWaitTimeout(c.given);
        EXPECT_EQ(lock.getTryCount(), c.tries) << c.given;
    }
}

TEST_F(StorageBinaryLock, IdleReleaseAndTwoLocksOfOneProcess) {
    BinaryLock idle;
    EXPECT_TRUE(idle.release());
    EXPECT_TRUE(idle.finalize());
    EXPECT_TRUE(idle.wait());

    const std::string path = dir_ / "data";
    lftest::WriteFile(path, "old content");
    // Separate objects in one process must exclude each other just as processes do, so a reader
    // here can block the writer.
    BinaryLock reader1, reader2, writer;
    bool timedOut = true;
    long long error = 0;
    const int fd1 = reader1.getFdWithReadLock(path, timedOut, error);
    EXPECT_NE(fd1, -1);
    EXPECT_FALSE(timedOut);
    EXPECT_NE(reader2.getFdWithReadLock(path, timedOut, error), -1) << "readers share the lock";
    // A writer waits out its budget and leaves the file as it was.
    EXPECT_EQ(writer.getFdWithWriteLock(path, timedOut, error), -1);
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(error, EWOULDBLOCK);
    EXPECT_EQ(lftest::ReadFile(path), "old content");
    // Both shared locks have to go before the writer can succeed.
    EXPECT_TRUE(reader1.release());
    EXPECT_TRUE(reader2.release());
    const int fd = writer.getFdWithWriteLock(path, timedOut, error);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(lftest::ReadFile(path), "") << "emptied once the lock is held";
    // Descriptors must not reach helper processes started meanwhile.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST_F(StorageBinaryLock, MissingFilesLinksAndFifosGiveNoDescriptor) {
    const std::string target = dir_ / "target";
    lftest::WriteFile(target, "keep");
    const std::string link = dir_ / "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_ / "folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string missing = dir_ / "missing";

    // The link is refused with ELOOP rather than followed, and the fifo must fail at once instead
    // of waiting for a peer to open it.
    const struct {
        const char* what;
        std::string path;
        int readError;
    } cases[] = {{"missing", missing, ENOENT}, {"link", link, ELOOP}, {"fifo", fifo, EINVAL}, {"folder", folder, EISDIR}};
    for (const auto& c : cases) {
        BinaryLock lock;
        bool timedOut = true;
        long long error = 0;
        EXPECT_EQ(lock.getFdWithReadLock(c.path, timedOut, error), -1) << c.what;
        EXPECT_FALSE(timedOut) << c.what;
        EXPECT_EQ(error, c.readError) << c.what;
        // Skipping the write and create steps here keeps the final check, that the missing path
        // still does not exist, about the read lock alone.
        if (c.path == missing) continue;
        error = 0;
        EXPECT_EQ(lock.getFdWithWriteLock(c.path, timedOut, error), -1) << c.what;
        EXPECT_NE(error, 0) << c.what;
        EXPECT_FALSE(lock.create(c.path)) << c.what;
    }
    // A write lock that followed the link would have emptied this file.
    EXPECT_EQ(lftest::ReadFile(target), "keep");
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a read lock creates nothing";
}

}  // namespace

/*
 * Checks two lock classes across processes: what a second process sees while a lock is held, and
 * what is left after the holder is killed. Holder forks a child that takes a lock and then sleeps,
 * and the parent compares its own objects, the static IsLocked queries and the kernel's semaphore
 * sets. Sets outlive processes, so the mutex tests remove leftovers for their ids first, and the
 * NativeLock tests use key files in a scratch folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/ScratchDir.h"
#include "utils/NativeLock.h"
#include "utils/SystemLevelMutex.h"

using AMBRELUtils::NativeLock;
using AMBRELUtils::SystemLevelMutex;

namespace {

// Low bytes differ from every lock id the installers use.
const int kHeldId = 0x13C;
// ftok uses only the low eight bits of the id: 0x3D here and 0x3C for kHeldId. The bit above them
// does not affect the key.
const int kUnusedId = 0x13D;

// Whether a semaphore set exists for the key of (keyFile, id). Asked per key:
// a count of every set on the machine changes with whatever else runs.
bool setExists(const char* keyFile, int id) {
    key_t key = ftok(keyFile, id);
    return key != -1 && semget(key, 0, 0) != -1;
}

void removeSetOf(const char* keyFile, int id) {
    key_t key = ftok(keyFile, id);
    int set = semget(key, 0, 0);
    // IPC_RMID removes the set for all processes at once, whatever its counts are.
    if (set != -1) semctl(set, 0, IPC_RMID);
}

// Runs take() in a child that then sleeps until killed; the parent goes on
// once the child reported the take's result.
struct Holder {
    // Stays -1 when no child holds the lock, which is why the tests assert a positive pid before
    // going on.
    pid_t pid = -1;
    explicit Holder(const std::function<bool()>& take) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            char ok = take() ? '1' : '0';
            if (write(fds[1], &ok, 1) != 1) _exit(2);
            // The child never returns from here, so no release or destructor of its own runs and
            // the hold ends only with the process.
            for (;;) pause();
        }
        // With the parent's write end closed, a child that dies before reporting makes the read
        // return 0 instead of blocking forever.
        close(fds[1]);
        char ok = 0;
        if (read(fds[0], &ok, 1) != 1 || ok != '1') {
            kill9();
            pid = -1;
        }
        close(fds[0]);
    }
    void kill9() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        // Reaping the child makes sure it has ended before the caller looks at the lock again.
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Holder() { kill9(); }
};

}  // namespace

TEST(CrossProcessLock, MutexHeldByKilledProcessIsGivenBack) {
    removeSetOf("/tmp", kHeldId);
    {
        // The mutex is allocated and not deleted on purpose of the test: a local object would be
        // destroyed when the lambda returns, before the parent could look.
        Holder child([] { return (new SystemLevelMutex(kHeldId))->acquireLock(); });
        ASSERT_GT(child.pid, 0);
        SystemLevelMutex mine(kHeldId);
        EXPECT_FALSE(mine.acquireLock());
        EXPECT_TRUE(SystemLevelMutex::IsLocked(kHeldId));

        // waitUntilReleased waits for the holder and does not keep the mutex.
        auto t0 = std::chrono::steady_clock::now();
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            child.kill9();
        });
        SystemLevelMutex waiter(kHeldId);
        EXPECT_TRUE(waiter.waitUntilReleased());
        // The bound is a little under the killer's 100 ms sleep to leave slack for timing.
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
        // The killer thread changes child.pid, so it must be finished before Holder's destructor
        // reads that field.
        killer.join();
        EXPECT_FALSE(SystemLevelMutex::IsLocked(kHeldId));

        EXPECT_TRUE(mine.acquireLock());
        EXPECT_TRUE(mine.acquireLock());  // already held
        EXPECT_TRUE(SystemLevelMutex::IsLocked(kHeldId));
        EXPECT_TRUE(mine.releaseLock());
        EXPECT_TRUE(mine.releaseLock());  // not held
        EXPECT_FALSE(SystemLevelMutex::IsLocked(kHeldId));
    }
    removeSetOf("/tmp", kHeldId);
}

TEST(CrossProcessLock, UnusedIdIsFreeAndCreatesNothing) {
    removeSetOf("/tmp", kUnusedId);
    ASSERT_FALSE(setExists("/tmp", kUnusedId));
    EXPECT_FALSE(SystemLevelMutex::IsLocked(kUnusedId));
    SystemLevelMutex m(kUnusedId);
    // Waiting for, or releasing, a mutex that nobody has used must succeed without making a
    // semaphore set.
    EXPECT_TRUE(m.waitUntilReleased());
    EXPECT_TRUE(m.releaseLock());
    EXPECT_FALSE(setExists("/tmp", kUnusedId));
}

TEST(CrossProcessLock, NativeLockOfKilledHolderIsGivenBackAndLastUserRemovesSet) {
    lftest::ScratchDir dir;
    std::string keyFile = dir / "key";
    lftest::WriteFile(keyFile, "");
    {
        Holder child([&] { return (new NativeLock(7, 1, 2, keyFile.c_str(), false))->acquireLock(); });
        ASSERT_GT(child.pid, 0);
        NativeLock mine(7, 1, 2, keyFile.c_str(), false);
        EXPECT_TRUE(setExists(keyFile.c_str(), 7));
        EXPECT_TRUE(mine.isLocked());
        EXPECT_FALSE(mine.acquireLock());
        // The static query needs no object and has to agree with isLocked on an attached one.
        EXPECT_TRUE(NativeLock::IsLocked(7, 1, 2, keyFile.c_str(), false));
        child.kill9();
        EXPECT_FALSE(mine.isLocked());
        EXPECT_TRUE(mine.acquireLock());
        EXPECT_FALSE(mine.acquireLock());  // a second take finds no count left
        EXPECT_TRUE(mine.releaseLock());
        EXPECT_FALSE(mine.isLocked());
    }
    // The killed child's user count was undone, so the last object removed the set.
    EXPECT_FALSE(setExists(keyFile.c_str(), 7));
}

TEST(CrossProcessLock, CountingLockHeldBy255Objects) {
    lftest::ScratchDir dir;
    std::string keyFile = dir / "key255";
    lftest::WriteFile(keyFile, "");
    {
        std::vector<std::unique_ptr<NativeLock>> locks;
        for (int i = 0; i < 255; ++i) {
            locks.push_back(std::make_unique<NativeLock>(9, 255, 2, keyFile.c_str(), false));
            ASSERT_TRUE(locks.back()->acquireLock()) << i;
        }
        NativeLock extra(9, 255, 2, keyFile.c_str(), false);
        // The second constructor argument is the number of holds available: with 255 taken, the
        // 256th is refused.
        EXPECT_FALSE(extra.acquireLock());
        EXPECT_TRUE(extra.isLocked());
        for (int i = 0; i < 254; ++i) locks[i]->releaseLock();
        EXPECT_TRUE(extra.isLocked());  // one holder is enough
        locks.back()->releaseLock();
        EXPECT_FALSE(extra.isLocked());
        // The set depends on the objects and not on the holds: all are released here, yet it stays
        // until the objects are destroyed at the end of the block.
        EXPECT_TRUE(setExists(keyFile.c_str(), 9));
    }
    EXPECT_FALSE(setExists(keyFile.c_str(), 9));
}

TEST(CrossProcessLock, KeyFilesAreMadeForFtokAndUnopenableLocksCountAsHeld) {
    lftest::ScratchDir dir;
    std::string keyFile = dir / "made-for-ftok";
    {
        NativeLock lock(11, 1, 2, keyFile.c_str(), false);
        EXPECT_TRUE(lock.acquireLock());
        EXPECT_NE(access(keyFile.c_str(), F_OK), 0);  // removed again after ftok
    }
    std::string missingFolder = dir / "no/such/folder/key";
    EXPECT_TRUE(NativeLock::IsLocked(11, 1, 2, missingFolder.c_str(), false));
    NativeLock none(11, 1, 2, missingFolder.c_str(), false);
    EXPECT_FALSE(none.acquireLock());
    // The two queries differ when the key file cannot be made: the static one answers locked, an
    // object without a set answers not locked.
    EXPECT_FALSE(none.isLocked());
    EXPECT_TRUE(none.releaseLock());

    EXPECT_EQ(NativeLock(1, 1, 0, nullptr, false).keyFilePath(), "/tmp");
    // A relative name is placed under /tmp, and a null name stands for /tmp itself.
    EXPECT_EQ(NativeLock(1, 1, 0, "x", false).keyFilePath(), "/tmp/x");
}

/*
 * Checks whole-file reads, writes and removals that work under a file lock, including what is left
 * on disk when one fails. The failures are real ones, brought about with a competing flock, a file
 * size limit, a symlink, a FIFO and a read-only folder. Each test compares the returned status and
 * then looks at the bytes on disk by another route.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "identity/storage/FileHandlingUtilsWithLocking.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"
#include "testing/support/Unprivileged.h"

namespace {

using namespace tarvo::ryx::internal;
using F = FileHandlingUtilsWithLocking;
using StorageLockedFiles = sdktest::SdkStorageTest;

// Returns 0 if the path cannot be examined, so a missing file never passes for one with mode 0600.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(StorageLockedFiles, WriteReadAndRemoveWholeFiles) {
    std::string path = dir_ / "item";
    std::string content = "kept";
    long long error = 0;
    EXPECT_EQ(F::ReadFile(path, content, error), SecureStorageItemNotFound);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(F::RemoveFile(path, error), SecureStorageItemNotFound);
    EXPECT_EQ(content, "kept");

    EXPECT_EQ(F::WriteFile(path, "a longer first value", error), SecureStorageSuccess);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(F::WriteFile(path, "short", error), SecureStorageSuccess);
    // 12295 bytes, not a multiple of 4096, so both full blocks and a short last piece have to
    // survive the round trip.
    const std::string big(3 * 4096 + 7, 'b');
    std::string bigPath = dir_ / "big";
    EXPECT_EQ(F::WriteFile(bigPath, big, error), SecureStorageSuccess);

    EXPECT_EQ(F::ReadFile(path, content, error), SecureStorageSuccess);
    EXPECT_EQ(content, "keptshort") << "appended, and no tail of the longer old value";
    std::string read;
    EXPECT_EQ(F::ReadFile(bigPath, read, error), SecureStorageSuccess);
    EXPECT_EQ(read, big);

    EXPECT_EQ(F::RemoveFile(path, error), SecureStorageSuccess);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(error, 0);
}

TEST_F(StorageLockedFiles, ALockedFileTimesOutAndKeepsItsBytes) {
    std::string path = dir_ / "item";
    // The explicit length of 10 keeps the NUL inside the string; without it the value would end
    // after "old".
    const std::string old("old\0bytes\n", 10);
    lftest::WriteFile(path, old);
    // A flock belongs to the open file description, so this separate open competes with the calls
    // below even within one process.
    const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(other, -1);
    ASSERT_EQ(flock(other, LOCK_EX), 0);

    long long error = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(F::WriteFile(path, "new", error), SecureStorageLockTimeout);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.9);
    EXPECT_LE(waited, 3.0);
    EXPECT_EQ(F::RemoveFile(path, error), SecureStorageLockTimeout);
    std::string content;
    EXPECT_EQ(F::ReadFile(path, content, error), SecureStorageLockTimeout);
    EXPECT_EQ(content, "");
    // This helper does not take the lock. Unchanged bytes show that the write did not truncate the
    // file before it had the lock.
    EXPECT_EQ(lftest::ReadFile(path), old);
    EXPECT_NE(sdkLog().find("WriteFile: the lock of " + path), std::string::npos) << sdkLog();
    close(other);
}

TEST_F(StorageLockedFiles, AShortWriteIsAWriteFailure) {
    std::string path = dir_ / "item";
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // A child process, because the size limit would otherwise bind the rest of the test run. It
    // leaves through _exit to skip the parent's exit handlers, and its exit code carries the
    // result: 16 for success, 100 for a failed setrlimit, 50 plus the status for anything else.
    if (child == 0) {
        // The first write stops at the limit, the next fails with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        long long error = 0;
        const SecureStorageStatus status = F::WriteFile(path, std::string(4096, 'w'), error);
        _exit(status == SecureStorageWriteFailed && error == EFBIG ? 16 : 50 + status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 16);
}

TEST_F(StorageLockedFiles, HostileEntriesAreNotFollowedOrWaitedOn) {
    const std::string target = dir_ / "target";
    lftest::WriteFile(target, "keep");
    std::string link = dir_ / "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A plain open would follow the link to its target and could block on a FIFO that has no peer.
    // All three calls must refuse both, leaving the link and its target as they were.
    for (std::string* path : {&link, &fifo}) {
        long long error = 0;
        std::string content;
        EXPECT_EQ(F::ReadFile(*path, content, error), SecureStorageAccessDenied) << *path;
        EXPECT_EQ(F::WriteFile(*path, "new", error), SecureStorageAccessDenied) << *path;
        EXPECT_EQ(F::RemoveFile(*path, error), SecureStorageAccessDenied) << *path;
    }
    EXPECT_EQ(lftest::ReadFile(target), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// A removal that fails after the lock was taken keeps the content.
TEST_F(StorageLockedFiles, AFailedRemovalKeepsTheContent) {
    // Reports by string, empty meaning success, because it may run as another user through the
    // helper. It makes its own folder under /tmp so that this user owns it.
    const auto body = []() -> std::string {
        char tmpl[] = "/tmp/lftest-remove-XXXXXX";
        if (!mkdtemp(tmpl)) return "mkdtemp failed";
        const std::string folder = tmpl;
        std::string path = folder + "/item";
        long long error = 0;
        std::string result;
        if (F::WriteFile(path, "value", error) != SecureStorageSuccess) result = "write failed";
        // Removing an entry needs write permission on the folder, not on the file. The file can
        // thus still be opened and locked, and only the removal itself fails, with EACCES.
        chmod(folder.c_str(), 0500);
        if (result.empty() && F::RemoveFile(path, error) != SecureStorageRemoveFailed) result = "remove was not 17";
        if (result.empty() && error != EACCES) result = "error was not EACCES";
        // Write permission comes back before the clean-up, which could not delete the file
        // otherwise.
        chmod(folder.c_str(), 0700);
        std::string content;
        if (result.empty() && (F::ReadFile(path, content, error) != SecureStorageSuccess || content != "value"))
            result = "content lost: '" + content + "'";
        unlink(path.c_str());
        rmdir(folder.c_str());
        return result;
    };
    bool ran = false;
    // Root ignores the folder's mode and the removal would succeed, so the body then runs as an
    // unprivileged user, and ran must confirm that it did.
    const bool root = geteuid() == 0;
    const std::string failure = root ? lftest::RunAsUnprivilegedUser(body, &ran) : body();
    EXPECT_TRUE(ran || !root);
    EXPECT_EQ(failure, "");
}

}  // namespace

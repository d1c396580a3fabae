#pragma once

#include <cstdint>
#include <string>

namespace tarvo::ryx::internal {

// The SDK's cross-process lock: a non-blocking flock on a file, retried
// every mRetryIntervalMicros until mTryCount tries have failed (by default
// 1000 tries 1 ms apart, about a second). Either a named lock on a lock file
// (create) or a shared or exclusive lock on a data file whose descriptor the
// caller then uses. Each object opens its own descriptor, so two objects of
// one process exclude each other as well. Descriptors are close-on-exec and
// never opened through a symbolic link. One thread at a time per object.
class BinaryLock {
public:
    BinaryLock() = default;
    // Releases a held descriptor.
    ~BinaryLock();
    BinaryLock(const BinaryLock&) = delete;
    BinaryLock& operator=(const BinaryLock&) = delete;

    // Exclusive lock on path, created 0600 when missing (and never deleted).
    // After a time-out the descriptor stays open, unlocked, until release.
    bool create(std::string path);
    // The same; on failure error is the system error number.
    bool create(std::string path, long long& error);
    // An existing regular file opened for reading under a shared lock: the
    // descriptor, or -1 with error (and timedOut after a time-out).
    int getFdWithReadLock(std::string path, bool& timedOut, long long& error);
    // A regular file opened for writing (created 0600 when missing) under an
    // exclusive lock and only then emptied, so a writer that times out
    // leaves the file as it was.
    int getFdWithWriteLock(std::string path, bool& timedOut, long long& error);
    // Unlocks and closes; true when idle. After a failed unlock the
    // descriptor is kept so that the release can be repeated.
    bool release();
    bool finalize();
    // Try count n when 1000 <= n <= 60000, else 5000.
    void setWaitTimeout(unsigned long n);
    bool wait();

    uint64_t getTryCount() const { return mTryCount; }
    const std::string& getLockFilePath() const { return mLockFilePath; }

    // An exclusive lock on an existing regular file without emptying it
    // (for a remover, which must not lose the content when removing fails).
    int getFdWithExclusiveLock(std::string path, bool& timedOut, long long& error);

private:
    enum class Open { LockFile, Read, Write, Exclusive };
    int lockPath(const char* operation, std::string path, Open kind, bool& timedOut, long long& error);
    // The try loop; false when every try failed.
    bool tryLock(int operation, unsigned long long& failedTries) const;

    const char* mLogComponent = "BinaryLock";
    int32_t mRetryIntervalMicros = 1000;
    uint64_t mTryCount = 1000;
    int mFd = -1;
    std::string mLockFilePath;
};

}  // namespace tarvo::ryx::internal

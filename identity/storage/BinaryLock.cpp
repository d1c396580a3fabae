#include "identity/storage/BinaryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "identity/frame/RyxLog.h"
#include "identity/platform/OSUtils.h"
#include "identity/storage/FileHandlingUtils.h"

namespace tarvo::ryx::internal {

namespace {

constexpr mode_t kLockFileMode = 0600;

// Opens path for a lock without following a link at it and without
// blocking on a FIFO: only a regular file is kept. -1 with errno on failure.
int openForLock(const std::string& path, int flags) {
    if (flags & O_CREAT) return OpenOrCreateFile(path, flags & ~O_CREAT, kLockFileMode);
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    const bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int why = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = why;
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

}  // namespace

BinaryLock::~BinaryLock() {
    if (mFd != -1) release();
}

bool BinaryLock::create(std::string path) {
    long long error = 0;
    return create(std::move(path), error);
}

bool BinaryLock::create(std::string path, long long& error) {
    bool timedOut = false;
    long long why = 0;
    const int fd = lockPath("create", std::move(path), Open::LockFile, timedOut, why);
    if (fd != -1) return true;
    error = why;
    return false;
}

int BinaryLock::getFdWithReadLock(std::string path, bool& timedOut, long long& error) {
    return lockPath("getFdWithReadLock", std::move(path), Open::Read, timedOut, error);
}

int BinaryLock::getFdWithWriteLock(std::string path, bool& timedOut, long long& error) {
    return lockPath("getFdWithWriteLock", std::move(path), Open::Write, timedOut, error);
}

int BinaryLock::getFdWithExclusiveLock(std::string path, bool& timedOut, long long& error) {
    return lockPath("getFdWithExclusiveLock", std::move(path), Open::Exclusive, timedOut, error);
}

bool BinaryLock::tryLock(int operation, unsigned long long& failedTries) const {
    while (failedTries < mTryCount) {
        if (flock(mFd, operation | LOCK_NB) == 0) return true;
        ++failedTries;
        if (failedTries < mTryCount && mRetryIntervalMicros > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(mRetryIntervalMicros));
    }
    return false;
}

int BinaryLock::lockPath(const char* operation, std::string path, Open kind, bool& timedOut, long long& error) {
    const auto start = std::chrono::steady_clock::now();
    timedOut = false;
    if (mFd != -1) release();  // a second lock on one object must not leak the first descriptor
    errno = 0;
    mLockFilePath = std::move(path);

    int flags = O_WRONLY;
    if (kind == Open::LockFile || kind == Open::Write) flags |= O_CREAT;
    if (kind == Open::Read) flags = O_RDONLY;
    const int lockMode = kind == Open::Read ? LOCK_SH : LOCK_EX;

    unsigned long long failedTries = 0;
    int sysError = 0;
    mFd = openForLock(mLockFilePath, flags);
    if (mFd == -1) {
        sysError = errno;
    } else if (!tryLock(lockMode, failedTries)) {
        sysError = errno;
        if (kind == Open::LockFile) {
            RyxLog(RyxLogError, mLogComponent, "%s: Lock aquire timed out!!", operation);
        } else {
            ::close(mFd);
            mFd = -1;
        }
        timedOut = true;
    } else if (kind == Open::Write && ftruncate(mFd, 0) != 0) {
        // Writing over longer old content would leave its tail behind.
        sysError = errno;
        release();
    }

    std::string base;
    FileHandlingUtils::GetFilePathBaseName(mLockFilePath, base);
    const long long micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    RyxLog(RyxLogDebug, mLogComponent, "%s: Time taken by function waiting for %s: %lld microseconds, iters: %d",
           operation, base.c_str(), micros, static_cast<int>(failedTries));

    const bool locked = mFd != -1 && !timedOut;
    if (!locked) error = sysError;
    if (kind == Open::LockFile) return locked ? mFd : -1;
    return mFd;
}

bool BinaryLock::release() {
    if (mFd == -1) return true;
    if (flock(mFd, LOCK_UN) != 0) return false;
    const int status = ::close(mFd);
    // Linux closes the descriptor even when close reports an error: never retry it.
    mFd = -1;
    return status == 0;
}

bool BinaryLock::finalize() { return release(); }

void BinaryLock::setWaitTimeout(unsigned long n) { mTryCount = (n >= 1000 && n <= 60000) ? n : 5000; }

bool BinaryLock::wait() { return true; }

}  // namespace tarvo::ryx::internal

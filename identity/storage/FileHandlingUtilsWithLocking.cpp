#include "identity/storage/FileHandlingUtilsWithLocking.h"

#include <unistd.h>

#include <cerrno>

#include "identity/frame/RyxLog.h"
#include "identity/storage/BinaryLock.h"
#include "identity/storage/FileHandlingUtils.h"
#include "platform/FdIO.h"

namespace tarvo::ryx::internal {

const char* const FileHandlingUtilsWithLocking::kComponentName = "FileHandlingUtilsWithLocking";

namespace {

constexpr size_t kBlock = 4096;

// The status of a lock that gave no descriptor.
SecureStorageStatus NoDescriptor(const char* operation, const std::string& path, bool timedOut) {
    if (!timedOut) return SecureStorageAccessDenied;
    RyxLog(RyxLogError, FileHandlingUtilsWithLocking::kComponentName, "%s: the lock of %s was not obtained in time",
           operation, path.c_str());
    return SecureStorageLockTimeout;
}

}  // namespace

SecureStorageStatus FileHandlingUtilsWithLocking::ReadFile(std::string& path, std::string& content,
                                                           long long& error) {
    try {
        if (!FileHandlingUtils::FileExistsAtPath(path)) return SecureStorageItemNotFound;
        BinaryLock lock;
        bool timedOut = false;
        const int fd = lock.getFdWithReadLock(path, timedOut, error);
        if (fd == -1) return NoDescriptor("ReadFile", path, timedOut);
        return ReadContentOfFile(fd, content, error) ? SecureStorageSuccess : SecureStorageReadFailed;
    } catch (...) {
        return SecureStorageExceptionCaught;
    }
}

SecureStorageStatus FileHandlingUtilsWithLocking::WriteFile(std::string& path, const std::string& content,
                                                            long long& error) {
    try {
        BinaryLock lock;
        bool timedOut = false;
        const int fd = lock.getFdWithWriteLock(path, timedOut, error);
        if (fd == -1) return NoDescriptor("WriteFile", path, timedOut);
        return WriteContentToFile(fd, content, error) ? SecureStorageSuccess : SecureStorageWriteFailed;
    } catch (...) {
        return SecureStorageExceptionCaught;
    }
}

SecureStorageStatus FileHandlingUtilsWithLocking::RemoveFile(std::string& path, long long& error) {
    try {
        if (!FileHandlingUtils::FileExistsAtPath(path)) return SecureStorageItemNotFound;
        BinaryLock lock;
        bool timedOut = false;
        // Not the emptying write lock: a removal that fails keeps the content.
        const int fd = lock.getFdWithExclusiveLock(path, timedOut, error);
        if (fd == -1) return NoDescriptor("RemoveFile", path, timedOut);
        errno = 0;
        if (FileHandlingUtils::RemoveFile(path)) return SecureStorageSuccess;
        error = errno;
        return SecureStorageRemoveFailed;
    } catch (...) {
        return SecureStorageExceptionCaught;
    }
}

bool FileHandlingUtilsWithLocking::ReadContentOfFile(int fd, std::string& content, long long& error) {
    // Appended only once the whole file is read: a failed read adds nothing.
    std::string whole;
    char buffer[kBlock];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) {
            content += whole;
            return true;
        }
        whole.append(buffer, static_cast<size_t>(n));
    }
}

bool FileHandlingUtilsWithLocking::WriteContentToFile(int fd, const std::string& content, long long& error) {
    errno = 0;
    if (platform::WriteAll(fd, content.data(), content.size())) return true;
    // A write that took nothing leaves errno at 0: report the short write as such.
    error = errno != 0 ? errno : EIO;
    return false;
}

}  // namespace tarvo::ryx::internal

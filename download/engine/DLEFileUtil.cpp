#include "download/engine/DLEFileUtil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "download/engine/DLEErrorHandler.h"
#include "download/engine/dleLogger.h"
#include "platform/FdIO.h"
#include "utils/logging/LogTargetDefaultUtils.h"

DLEFileUtil::~DLEFileUtil() { closeFile(); }

void DLEFileUtil::recordFailure(int errnoValue, const std::string& message) {
    lastError_.type = ERROR_PLATFORM;
    // Space is asked of the volume only when the error does not say it.
    lastError_.code = (errnoValue == ENOSPC || errnoValue == EDQUOT)
                          ? static_cast<int64_t>(kFileCodeDiskFull)
                          : DLEErrorHandler::mapMacExceptionIntoFileHandleGDEErrorCodes(path_, "", 0);
    lastError_.message = message;
}

bool DLEFileUtil::init(const std::string& path, int) {
    DLELockGuard hold(lock_);
    if (fd_ >= 0) close(fd_);
    path_ = path;
    // A root process opens this file in a folder its user can write: only a
    // plain file is taken, never through a link, and a FIFO never blocks.
    fd_ = ambrel::openPlainFile(path, O_RDWR);
    if (fd_ < 0) {
        DLE_INFO("File handle for %s couldn't be initialised. Retrying now.", path.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        fd_ = ambrel::openPlainFile(path, O_RDWR);
    }
    if (fd_ < 0) {
        const int e = errno;
        DLE_ERROR("Retry count: %d reached, but File handle for %s couldn't be initialised.", 1, path.c_str());
        recordFailure(e, std::strerror(e));
        return false;
    }
    // Held while the file is open: it tells a clean-up of leftovers that a
    // download still uses the file.
    flock(fd_, LOCK_SH | LOCK_NB);
    return true;
}

bool DLEFileUtil::writeSegment(uint64_t offset, const uint8_t* data, uint32_t length) {
    DLELockGuard hold(lock_);
    if (fd_ < 0) {
        DLE_ERROR("file handler not initialized");
        return false;
    }
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 || !platform::WriteAll(fd_, data, length)) {
        const int e = errno;
        recordFailure(e, "Failed to write the segment in the file which is to be downloaded");
        return false;
    }
    return true;
}

bool DLEFileUtil::readSegment(uint64_t offset, uint8_t* data, uint32_t length, uint32_t* bytesRead) {
    DLELockGuard hold(lock_);
    if (fd_ < 0) {
        DLE_ERROR("file handler not initialized");
        return false;
    }
    uint32_t got = 0;
    while (got < length) {
        const ssize_t n = pread(fd_, data + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            recordFailure(e, std::strerror(e));
            return false;
        }
        if (n == 0) break;
        got += static_cast<uint32_t>(n);
    }
    std::memset(data + got, 0, length - got);
    if (bytesRead) *bytesRead = got;
    return true;
}

bool DLEFileUtil::readCompleteFile(uint8_t** buffer, uint64_t& length, uint64_t offset) {
    DLELockGuard hold(lock_);
    if (fd_ < 0) {
        DLE_ERROR("file handler not initialized");
        return false;
    }
    struct stat st;
    if (!buffer || fstat(fd_, &st) != 0) {
        const int e = buffer ? errno : EINVAL;
        recordFailure(e, std::strerror(e));
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t want = offset < size ? size - offset : 0;
    uint8_t* out = new (std::nothrow) uint8_t[want + 1];
    if (!out) {
        recordFailure(ENOMEM, std::strerror(ENOMEM));
        return false;
    }
    uint64_t got = 0;
    while (got < want) {
        const ssize_t n = pread(fd_, out + got, want - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            delete[] out;
            recordFailure(e, std::strerror(e));
            return false;
        }
        if (n == 0) break;  // the file shrank meanwhile
        got += static_cast<uint64_t>(n);
    }
    out[got] = 0;
    *buffer = out;
    length = got;
    return true;
}

InternalErrorPacket DLEFileUtil::getLastError() {
    DLELockGuard hold(lock_);
    return lastError_;
}

bool DLEFileUtil::closeFile() {
    DLELockGuard hold(lock_);
    if (fd_ >= 0) {
        fsync(fd_);
        close(fd_);
        fd_ = -1;
    }
    return true;
}

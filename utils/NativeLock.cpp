#include "utils/NativeLock.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PlatformSettings.h"
#include "utils/SemaphoreOps.h"

namespace AMBRELUtils {

NativeLock::NativeLock(int id, int initialValue, int lockType, const char* name, bool selector)
    : id_(id),
      setId_(-1),
      initialValue_(initialValue),
      held_(false),
      lockIndex_(selector ? 1 : 0),
      countIndex_(selector ? 0 : 1) {
    const bool named = name && *name;
    if (lockType == kLockTypeTmp) {
        keyFilePath_ = named ? std::string("/tmp/") + name : std::string("/tmp");
    } else if (lockType == kLockTypeUserHome) {
        keyFilePath_ = platform::PlatformSettings::get().consoleHome();
        if (named) keyFilePath_ += std::string("/") + name;
    } else {
        keyFilePath_ = name ? name : "";
    }

    // The key depends on the file's identity only while ftok runs, so a key
    // file made here is removed again at once.
    bool madeKeyFile = false;
    struct stat st;
    if (!keyFilePath_.empty() && lstat(keyFilePath_.c_str(), &st) != 0) {
        int fd = open(keyFilePath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            madeKeyFile = true;
        }
    }
    createLock();
    if (madeKeyFile) unlink(keyFilePath_.c_str());
}

NativeLock::~NativeLock() {
    releaseLock();
    if (setId_ != -1) {
        if (semaphore::Change(setId_, countIndex_, -1, true) && semaphore::Value(setId_, countIndex_) == 0) {
            semctl(setId_, 0, IPC_RMID);
        }
        setId_ = -1;
    }
}

bool NativeLock::createLock() {
    if (setId_ != -1) return true;
    if (keyFilePath_.empty()) return false;
    key_t key = ftok(keyFilePath_.c_str(), id_);
    if (key == -1) {
        setId_ = -1;
        return false;
    }
    bool created = false;
    int setId = semaphore::OpenOrCreate(key, 0, 2, &created);
    if (setId == -1) return false;
    if (created && !semaphore::SetValue(setId, lockIndex_, initialValue_)) {
        setId_ = -1;
        return false;
    }
    if (!semaphore::Change(setId, countIndex_, +1, false)) {
        setId_ = -1;
        return false;
    }
    setId_ = setId;
    return true;
}

bool NativeLock::acquireLock() {
    if (!createLock()) return false;
    if (!semaphore::Change(setId_, lockIndex_, -1, true)) return false;
    held_ = true;
    return true;
}

bool NativeLock::releaseLock() {
    if (!held_) return true;
    if (setId_ != -1 && !semaphore::Change(setId_, lockIndex_, +1, false)) return false;
    held_ = false;
    return true;
}

bool NativeLock::isLocked() {
    if (setId_ == -1) return false;
    // A value that cannot be read (-1) counts as held, like a lock that cannot be opened.
    return semaphore::Value(setId_, lockIndex_) < initialValue_;
}

bool NativeLock::IsLocked(int id, int initialValue, int lockType, const char* name, bool selector) {
    NativeLock probe(id, initialValue, lockType, name, selector);
    if (!probe.createLock()) return true;
    return probe.isLocked();
}

}  // namespace AMBRELUtils

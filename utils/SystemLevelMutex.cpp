#include "utils/SystemLevelMutex.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include "utils/SemaphoreOps.h"

namespace AMBRELUtils {

namespace {
const char* const kKeyFile = "/tmp";
}

SystemLevelMutex::SystemLevelMutex(int id) : id_(id), setId_(-1), held_(false) {}

SystemLevelMutex::~SystemLevelMutex() { releaseLock(); }

bool SystemLevelMutex::acquireLock() {
    if (held_) return true;
    key_t key = ftok(kKeyFile, id_);
    if (key == -1) return false;
    bool created = false;
    setId_ = semaphore::OpenOrCreate(key, 1, 1, &created);
    if (setId_ == -1) return false;
    if (created && !semaphore::SetValue(setId_, 0, 1)) {
        setId_ = -1;
        return false;
    }
    if (!semaphore::Change(setId_, 0, -1, true)) return false;
    held_ = true;
    return true;
}

bool SystemLevelMutex::releaseLock() {
    if (!held_) return true;
    if (setId_ == -1) return false;
    if (!semaphore::Change(setId_, 0, +1, false)) return false;
    setId_ = -1;
    held_ = false;
    return true;
}

bool SystemLevelMutex::isLocked() {
    key_t key = ftok(kKeyFile, id_);
    if (key == -1) return false;
    int setId = semget(key, 1, 0666);
    if (setId == -1) return false;
    return semaphore::Value(setId, 0) == 0;
}

bool SystemLevelMutex::waitUntilReleased() {
    key_t key = ftok(kKeyFile, id_);
    if (key == -1) return true;
    int setId = semget(key, 1, 0666);
    if (setId == -1) return true;  // nobody ever held it
    setId_ = setId;
    if (!semaphore::Change(setId_, 0, -1, false)) return false;
    return semaphore::Change(setId_, 0, +1, false);
}

bool SystemLevelMutex::IsLocked(int id) {
    SystemLevelMutex probe(id);
    return probe.isLocked();
}

}  // namespace AMBRELUtils

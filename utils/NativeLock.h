#pragma once

#include <string>

namespace AMBRELUtils {

// Where the key file of a NativeLock lies: 0 "/tmp", 1 the login user's home
// folder, any other value: the name is the whole key-file path.
enum LockType : int { kLockTypeTmp = 0, kLockTypeUserHome = 1 };

// Non-blocking counting lock shared between processes: a System V set of two
// semaphores keyed by ftok(key file, id). The lock semaphore starts at the
// initial value (free) and loses one per holder; the count semaphore counts
// the open lock objects of every process, and the last one to close removes
// the set. Every change carries SEM_UNDO.
class NativeLock {
public:
    // Opens or creates the set and counts this object as a user.
    NativeLock(int id, int initialValue, int lockType, const char* name, bool selector);
    ~NativeLock();
    NativeLock(const NativeLock&) = delete;
    NativeLock& operator=(const NativeLock&) = delete;

    bool createLock();
    // Takes one count without waiting; a second call takes a second count.
    bool acquireLock();
    // Gives back one count; true when nothing is held.
    bool releaseLock();
    // Some process holds at least one count.
    bool isLocked();

    // A lock that cannot be opened counts as held.
    static bool IsLocked(int id, int initialValue, int lockType, const char* name, bool selector);

    const std::string& keyFilePath() const { return keyFilePath_; }

private:
    int id_;
    int setId_;
    int initialValue_;
    bool held_;
    std::string keyFilePath_;
    unsigned short lockIndex_;
    unsigned short countIndex_;
};

}  // namespace AMBRELUtils

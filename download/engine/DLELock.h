#pragma once

#include <pthread.h>

// The engine's mutex: one POSIX mutex with default attributes, not
// recursive. A mutex that cannot be made, taken, released or destroyed ends
// the process (exit codes -21 to -24): nothing downstream can run safely.
class DLELock {
public:
    DLELock() { init(); }
    ~DLELock() { deleteLock(); }
    DLELock(const DLELock&) = delete;
    DLELock& operator=(const DLELock&) = delete;

    void init();
    void acquireLock();
    void freeLock();
    void deleteLock();

private:
    pthread_mutex_t mutex_;
    bool initialized_ = false;
};

// Holds a DLELock for a scope.
class DLELockGuard {
public:
    explicit DLELockGuard(DLELock& lock) : lock_(lock) { lock_.acquireLock(); }
    ~DLELockGuard() { lock_.freeLock(); }
    DLELockGuard(const DLELockGuard&) = delete;
    DLELockGuard& operator=(const DLELockGuard&) = delete;

private:
    DLELock& lock_;
};

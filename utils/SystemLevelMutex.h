#pragma once

namespace AMBRELUtils {

// Non-blocking cross-process mutex named by an integer id alone: one System V
// semaphore keyed by ftok("/tmp", id), 1 when free. Takes and gives carry
// SEM_UNDO, so the system frees the mutex when its holder ends, however it
// ends. ftok keeps only the low 8 bits of the id. The set is never removed.
class SystemLevelMutex {
public:
    explicit SystemLevelMutex(int id);
    virtual ~SystemLevelMutex();
    SystemLevelMutex(const SystemLevelMutex&) = delete;
    SystemLevelMutex& operator=(const SystemLevelMutex&) = delete;

    // Never waits: false at once when another holder has it.
    virtual bool acquireLock();
    virtual bool releaseLock();
    // Looks at an existing set only; creates nothing.
    virtual bool isLocked();
    // Waits until no other process holds the mutex; does not keep it.
    virtual bool waitUntilReleased();

    static bool IsLocked(int id);

private:
    int id_;
    int setId_;
    bool held_;
};

}  // namespace AMBRELUtils

#pragma once

#include <string>

namespace ambrel {

// Cross-process writer lock of one log file: a System V set of two
// semaphores keyed by ftok(path, projectId). Semaphore 0 counts the lock
// objects attached over all processes; semaphore 1 is the lock (1 free).
class BinaryLock {
public:
    BinaryLock() = default;
    ~BinaryLock();
    BinaryLock(const BinaryLock&) = delete;
    BinaryLock& operator=(const BinaryLock&) = delete;

    // The path must exist. The set is made readable and writable by its
    // owner only (the console user when made by root); an existing set that
    // belongs to anybody else is refused.
    bool create(const std::string& path, int projectId);
    // Takes the lock, waiting at most waitMs; a holder that never lets go
    // makes the wait fail instead of hanging the writer.
    bool wait();
    bool release();
    // Detaches; the last object to detach removes the set.
    bool finalize();

    int id() const { return id_; }
    static constexpr long kWaitMs = 2000;

private:
    int id_ = -1;
};

}  // namespace ambrel

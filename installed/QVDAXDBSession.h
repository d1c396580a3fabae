#pragma once

#include "installed/DAXDBCommunicator.h"
#include "installed/MemoryManager.h"

namespace DAXWrapper {

// One open installed-products session: its queries and the pool of texts
// handed to its caller.
class QVDAXDBSession {
public:
    QVDAXDBSession() = default;
    QVDAXDBSession(const QVDAXDBSession&) = delete;
    QVDAXDBSession& operator=(const QVDAXDBSession&) = delete;

    uint32_t init(DBOpenMode mode) { return communicator_.init(mode); }
    DAXDBCommunicator* getDAXDBCommicator() { return &communicator_; }
    MemoryManager* getMemoryManager() { return &pool_; }

private:
    // Declared first so that it is destroyed last: the database closes
    // before the caller's texts are freed.
    MemoryManager pool_;
    DAXDBCommunicator communicator_;
};

}  // namespace DAXWrapper

#pragma once

#include <memory>
#include <utility>

#include "installed/DAXDBCommunicator.h"
#include "installed/MemoryManager.h"

namespace DAXWrapper {

// One open installed-products session: its queries and the pool of texts
// handed to its caller.
class QVDAXDBSession {
public:
    QVDAXDBSession() : communicator_(std::make_unique<DAXDBCommunicator>()) {}
    // A session on a connection an earlier read-only session left open.
    explicit QVDAXDBSession(std::unique_ptr<DAXDBCommunicator> open) : communicator_(std::move(open)) {}
    QVDAXDBSession(const QVDAXDBSession&) = delete;
    QVDAXDBSession& operator=(const QVDAXDBSession&) = delete;

    uint32_t init(DBOpenMode mode) { return communicator_->init(mode); }
    DAXDBCommunicator* getDAXDBCommicator() { return communicator_.get(); }
    MemoryManager* getMemoryManager() { return &pool_; }
    // The connection, for a later session; this one then has none.
    std::unique_ptr<DAXDBCommunicator> takeCommunicator() { return std::move(communicator_); }

private:
    // Declared first so that it is destroyed last: the database closes
    // before the caller's texts are freed.
    MemoryManager pool_;
    std::unique_ptr<DAXDBCommunicator> communicator_;
};

}  // namespace DAXWrapper

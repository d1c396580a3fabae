#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "installed/QVDAXDBSession.h"

namespace DAXWrapper {

// Process-wide registry of open sessions, keyed by their GUID name. A
// session handle is the address of its name text.
class DBSessionManager {
public:
    static DBSessionManager& getInstance();

    // On success stores the new session's name through name and gives 0.
    uint32_t createSession(DBOpenMode mode, void** name);
    // Null for a handle that names no open session.
    QVDAXDBSession* getSession(const void* name);
    bool isSessionActive(const void* name);
    bool removeSession(const void* name);

private:
    DBSessionManager() = default;
    struct NameLess {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };

    // Sessions may be opened and closed on several threads at once.
    std::mutex mutex_;
    std::map<const char*, std::unique_ptr<QVDAXDBSession>, NameLess> sessions_;
    // The name texts we handed out: a handle is checked against these before
    // it is ever read, so a closed or foreign handle is refused safely.
    std::set<const void*> handles_;
    // The connection of the last read-only session, kept for the next one:
    // a lookup then costs its statements, not an open and a schema parse.
    std::unique_ptr<DAXDBCommunicator> idleReader_;
};

}  // namespace DAXWrapper

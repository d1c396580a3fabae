/*
 * Opens, finds and closes database sessions for callers that hold only an opaque handle. Closing a
 * session may park its connection in a single idle slot, and the next read-only open takes it from
 * there instead of opening the file again. The mutex guards the two containers and the idle slot
 * and is held only for these short exchanges; opening and closing connections run outside it.
 */
#include "installed/DBSessionManager.h"

#include "utils/StringUtils.h"

namespace DAXWrapper {

DBSessionManager& DBSessionManager::getInstance() {
    static DBSessionManager* instance = new DBSessionManager();  // lives until the process ends
    return *instance;
}

uint32_t DBSessionManager::createSession(DBOpenMode mode, void** name) {
    std::string guid;
    StringUtils::GUIDString(guid);
    guid = StringUtils::NativeToUTF8(guid);
    std::unique_ptr<DAXDBCommunicator> kept;
    if (mode == kDBOpenReadOnly) {
        // Moving the connection out under the lock leaves the slot null, so two threads opening at
        // once never share one connection.
        std::lock_guard<std::mutex> lock(mutex_);
        kept = std::move(idleReader_);
    }
    std::unique_ptr<QVDAXDBSession> session;
    if (kept && kept->canServeAnotherReader()) {
        session = std::make_unique<QVDAXDBSession>(std::move(kept));
    } else {
        kept.reset();  // closed outside the lock
        session = std::make_unique<QVDAXDBSession>();
        const uint32_t result = session->init(mode);
        if (result != kDAXDBSuccess) return result;
    }
    char* text = new char[guid.size() + 1];
    std::memcpy(text, guid.c_str(), guid.size() + 1);
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.emplace(text, std::move(session));
    // The map compares names by text, this set by address, so a copy of a name with equal text is
    // no valid handle.
    handles_.insert(text);
    *name = text;
    return kDAXDBSuccess;
}

QVDAXDBSession* DBSessionManager::getSession(const void* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!name || !handles_.count(name)) return nullptr;
    auto it = sessions_.find(static_cast<const char*>(name));
    return it == sessions_.end() ? nullptr : it->second.get();
}

bool DBSessionManager::isSessionActive(const void* name) { return getSession(name) != nullptr; }

bool DBSessionManager::removeSession(const void* name) {
    std::unique_ptr<QVDAXDBSession> session;
    const char* text = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!name || !handles_.count(name)) return false;
        auto it = sessions_.find(static_cast<const char*>(name));
        if (it == sessions_.end()) return false;
        text = it->first;
        session = std::move(it->second);
        // The key has to leave the map before its text is freed, since the map's ordering reads
        // the text of its keys.
        sessions_.erase(it);
        handles_.erase(name);
    }
    std::unique_ptr<DAXDBCommunicator> communicator = session->takeCommunicator();
    if (communicator && communicator->canServeAnotherReader()) {
        communicator->releaseRecords();
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(idleReader_, communicator);  // an older idle one closes below
    }
    communicator.reset();  // closes the database, then the session frees its texts
    session.reset();
    delete[] text;
    return true;
}

}  // namespace DAXWrapper

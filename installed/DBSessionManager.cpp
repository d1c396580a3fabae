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
    auto session = std::make_unique<QVDAXDBSession>();
    const uint32_t result = session->init(mode);
    if (result != kDAXDBSuccess) return result;
    char* text = new char[guid.size() + 1];
    std::memcpy(text, guid.c_str(), guid.size() + 1);
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.emplace(text, std::move(session));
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
        sessions_.erase(it);
        handles_.erase(name);
    }
    session.reset();  // closes the database, then frees the session's texts
    delete[] text;
    return true;
}

}  // namespace DAXWrapper

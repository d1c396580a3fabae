#include "identity/frame/LoggingCore.h"

#include <algorithm>
#include <vector>

#include "identity/frame/LogTargetBase.h"
#include "identity/frame/RYXLibFactory.h"

namespace tarvo::ryx::internal {

std::shared_ptr<LoggingCore> LoggingCore::getInstance() {
    static std::shared_ptr<LoggingCore> instance(new LoggingCore());
    return instance;
}

LoggingCore::~LoggingCore() {
    try {
        RYXLibFactory::SetShutdown();
    } catch (...) {
    }
    unregisterAllTargets();
}

void LoggingCore::log(const char* identifier, Log_Level level, const char* sessionId, const char* domain,
                      const char* subDomain, const char* component, const char* errorId, const char* extra,
                      const char* format, va_list* args, unsigned long long timestamp) {
    if (!identifier) return;
    auto it = mTargets.find(identifier);
    if (it == mTargets.end()) return;
    for (LogTargetBase* target : it->second) {
        if (args) {
            va_list copy;
            va_copy(copy, *args);
            target->writeLog(level, sessionId, domain, subDomain, component, errorId, extra, format, &copy,
                             timestamp);
            va_end(copy);
        } else {
            target->writeLog(level, sessionId, domain, subDomain, component, errorId, extra, format, nullptr,
                             timestamp);
        }
    }
}

void LoggingCore::logCodecUsage(const char* identifier, const char* sessionId, const char* codecId,
                                const char* deviceId, const char* osUserId, const char* extra) {
    if (!identifier) return;
    auto it = mTargets.find(identifier);
    if (it == mTargets.end()) return;
    for (LogTargetBase* target : it->second) target->writeCodec(sessionId, codecId, deviceId, osUserId, extra);
}

bool LoggingCore::registerTarget(LogTargetBase* target) {
    if (!target) return false;
    if (!target->onRegisterTarget()) return false;
    auto it = mTargets.find(target->getIdentifier());
    if (it != mTargets.end()) {
        if (std::find(it->second.begin(), it->second.end(), target) != it->second.end()) return true;
        target->incrementRefCount();
        it->second.push_back(target);
    } else {
        target->incrementRefCount();
        mTargets[target->getIdentifier()].push_back(target);
    }
    return true;
}

bool LoggingCore::unregisterTarget(LogTargetBase* target) {
    if (!target) return false;
    auto it = mTargets.find(target->getIdentifier());
    if (it == mTargets.end()) return true;
    auto pos = std::find(it->second.begin(), it->second.end(), target);
    if (pos == it->second.end()) return false;
    bool result = true;
    if (target->decrementRefCount() <= 0) {
        result = target->onUnregisterTarget();
        it->second.erase(pos);
        delete target;
    }
    if (it->second.empty()) mTargets.erase(it);
    return result;
}

void LoggingCore::unregisterAllTargets() {
    std::vector<LogTargetBase*> all;
    for (const auto& entry : mTargets) all.insert(all.end(), entry.second.begin(), entry.second.end());
    for (LogTargetBase* target : all) unregisterTarget(target);
}

}  // namespace tarvo::ryx::internal

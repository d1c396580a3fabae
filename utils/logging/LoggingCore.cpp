/*
 * Keeps lists of log targets by identifier and passes each log call to the targets listed under
 * the identifier it names. A target enters through registerTarget and leaves through
 * unregisterTarget; both adjust its reference count, and log reaches it only in between. The
 * registry holds plain pointers and deletes none of them, so a target must stay alive until it is
 * unregistered.
 */
#include "utils/logging/LoggingCore.h"

#include <unistd.h>

#include <algorithm>

namespace ambrel {

const char* LevelText(int level) {
    switch (level) {
        case 10: return "TRACE";
        case 20: return "DEBUG";
        case 30: return "INFO";
        case 40: return "WARN";
        case 50: return "ERROR";
        case 60: return "FATAL";
        case 70: return "NONE";
        // A number other than the seven exact ones, such as 35, also ends up here; nothing is
        // rounded to a nearby level.
        default: return "ALL";
    }
}

LoggingCore& LoggingCore::getInstance() {
    static LoggingCore core;
    return core;
}

bool LoggingCore::registerTarget(LogTargetBase* target) {
    if (!target) return false;
    if (!target->onRegisterTarget()) return false;
    auto it = registry_.find(target->getIdentifier());
    if (it != registry_.end()) {
        auto& list = it->second;
        // A target already listed counts once: registering it again returns true without a second
        // reference, although onRegisterTarget has run again by then.
        if (std::find(list.begin(), list.end(), target) != list.end()) return true;
        target->incrementRefCount();
        list.push_back(target);
        return true;
    }
    target->incrementRefCount();
    registry_[target->getIdentifier()] = {target};
    return true;
}

bool LoggingCore::unregisterTarget(LogTargetBase* target) {
    if (!target) return false;
    auto it = registry_.find(target->getIdentifier());
    if (it == registry_.end()) return true;
    auto& list = it->second;
    auto pos = std::find(list.begin(), list.end(), target);
    if (pos == list.end()) return false;
    target->decrementRefCount();
    // The target's own unregister hook runs only when the count has reached zero; with references
    // left the result is true. The list entry goes either way, even when the hook fails.
    bool result = target->getRefCount() == 0 ? target->onUnregisterTarget() : true;
    list.erase(pos);
    if (list.empty()) registry_.erase(it);
    return result;
}

void LoggingCore::log(const char* targetId, int level, const char* sessionId, const char* domain,
                      const char* subDomain, const char* component, const char* extra1, const char* extra2,
                      const char* format, va_list* arguments, int64_t timeMs) {
    if (!targetId) return;
    auto it = registry_.find(targetId);
    if (it == registry_.end()) return;
    for (LogTargetBase* target : it->second) {
        // Each target consumes the argument list, so each gets its own copy.
        if (arguments) {
            va_list copy;
            va_copy(copy, *arguments);
            target->writeLog(level, sessionId, domain, subDomain, component, extra1, extra2, format, &copy,
                             timeMs, true);
            va_end(copy);
        } else {
            target->writeLog(level, sessionId, domain, subDomain, component, extra1, extra2, format, nullptr,
                             timeMs, true);
        }
    }
}

std::string LoggingCore::generateSessionId() { return std::to_string(static_cast<long>(getpid())); }

}  // namespace ambrel

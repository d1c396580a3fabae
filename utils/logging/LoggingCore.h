#pragma once

#include <cstdarg>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "utils/logging/LogTargetBase.h"

namespace ambrel {

// Process-wide registry of log targets by identifier. Takes no lock:
// targets are registered before other threads log and unregistered after.
class LoggingCore {
public:
    static LoggingCore& getInstance();

    bool registerTarget(LogTargetBase* target);
    bool unregisterTarget(LogTargetBase* target);
    void log(const char* targetId, int level, const char* sessionId, const char* domain, const char* subDomain,
             const char* component, const char* extra1, const char* extra2, const char* format,
             va_list* arguments, int64_t timeMs);
    static std::string generateSessionId();

private:
    LoggingCore() = default;
    std::map<std::string, std::list<LogTargetBase*>> registry_;
};

}  // namespace ambrel

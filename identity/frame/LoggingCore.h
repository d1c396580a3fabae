#pragma once

#include <cstdarg>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "identity/frame/Logger.h"

namespace tarvo::ryx::internal {

class LogTargetBase;

// Routes each line by an identifier to the targets registered under it. It
// has no lock of its own: it is reached only under Logger::mLoggerMutex.
class LoggingCore {
public:
    static std::shared_ptr<LoggingCore> getInstance();
    // Sets the SDK's shut-down state, then unregisters every target.
    ~LoggingCore();

    // args may be null: the format is then the message. timestamp is in
    // milliseconds since the epoch, 0 for now.
    void log(const char* identifier, Log_Level level, const char* sessionId, const char* domain,
             const char* subDomain, const char* component, const char* errorId, const char* extra,
             const char* format, va_list* args, unsigned long long timestamp);
    void logCodecUsage(const char* identifier, const char* sessionId, const char* codecId, const char* deviceId,
                       const char* osUserId, const char* extra);

    // A registered target is owned by the core until it is unregistered.
    bool registerTarget(LogTargetBase* target);
    bool unregisterTarget(LogTargetBase* target);
    void unregisterAllTargets();

private:
    LoggingCore() = default;
    std::map<std::string, std::list<LogTargetBase*>> mTargets;
};

}  // namespace tarvo::ryx::internal

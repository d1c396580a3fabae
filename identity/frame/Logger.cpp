#include "identity/frame/Logger.h"

#include <cstdio>

#include "identity/frame/LoggingCore.h"

namespace tarvo::ryx::internal {

std::mutex Logger::mLoggerMutex;

Logger::Logger(const char* identifier) : mCore(LoggingCore::getInstance()) {
    if (identifier) mIdentifier = identifier;
}

Logger::~Logger() {
    if (mCore) mCore->unregisterAllTargets();
}

#define LF_LOGGER_FORWARD(level, errorId, extra)          \
    do {                                                  \
        if (!format) return;                              \
        va_list args;                                     \
        va_start(args, format);                           \
        logit(level, errorId, extra, format, args);       \
        va_end(args);                                     \
    } while (0)

void Logger::trace(const char* format, ...) { LF_LOGGER_FORWARD(LOG_LEVEL_TRACE, "", ""); }
void Logger::debug(const char* format, ...) { LF_LOGGER_FORWARD(LOG_LEVEL_DEBUG, "", ""); }
void Logger::info(const char* format, ...) { LF_LOGGER_FORWARD(LOG_LEVEL_INFO, "", ""); }
void Logger::warn(const char* errorId, const char* format, ...) {
    LF_LOGGER_FORWARD(LOG_LEVEL_WARN, errorId ? errorId : "", "");
}
void Logger::error(const char* errorId, const char* format, ...) {
    LF_LOGGER_FORWARD(LOG_LEVEL_ERROR, errorId ? errorId : "", "");
}
void Logger::fatal(const char* errorId, const char* format, ...) {
    LF_LOGGER_FORWARD(LOG_LEVEL_FATAL, errorId ? errorId : "", "");
}
void Logger::log(Log_Level level, const char* errorId, const char* extra, const char* format, ...) {
    LF_LOGGER_FORWARD(level, errorId ? errorId : "", extra ? extra : "");
}

#undef LF_LOGGER_FORWARD

void Logger::logit(Log_Level level, const char* errorId, const char* extra, const char* format, va_list args) {
    if (!format) return;
    va_list copy;
    va_copy(copy, args);
    mCore->log(mIdentifier.c_str(), level, mSessionId.c_str(), mDomain.c_str(), mSubDomain.c_str(),
               mComponent.c_str(), errorId ? errorId : "", extra ? extra : "", format, &copy, 0);
    va_end(copy);
}

void Logger::logCodecUsage(const char* codecId, const char* deviceId, const char* osUserId, const char* extra) {
    mCore->logCodecUsage(mIdentifier.c_str(), mSessionId.c_str(), codecId ? codecId : "", deviceId ? deviceId : "",
                         osUserId ? osUserId : "", extra ? extra : "");
}

namespace {
bool SetText(std::string& field, const char* value) {
    if (!value) return false;
    field = value;
    return true;
}
}  // namespace

bool Logger::setSessionId(const char* value) { return SetText(mSessionId, value); }
bool Logger::setDomain(const char* value) { return SetText(mDomain, value); }
bool Logger::setSubDomain(const char* value) { return SetText(mSubDomain, value); }
bool Logger::setComponent(const char* value) { return SetText(mComponent, value); }

int getLogMessage(char* buffer, size_t size, const char* format, va_list* args) {
    if (!args || !buffer || size < 2 || !format) return 0;
    va_list copy;
    va_copy(copy, *args);
    const int n = std::vsnprintf(buffer, size - 1, format, copy);
    va_end(copy);
    return n;
}

}  // namespace tarvo::ryx::internal

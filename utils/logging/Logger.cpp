#include "utils/logging/Logger.h"

#include "utils/logging/LoggingCore.h"

namespace ambrel {

namespace {
inline const char* orEmpty(const char* s) { return s ? s : ""; }
}  // namespace

Logger::Logger(const char* targetId) : core_(&LoggingCore::getInstance()) {
    if (targetId) targetId_ = targetId;
}

Logger::Logger(const char* targetId, const char* sessionId, const char* domain, const char* subDomain,
               const char* component)
    : Logger(targetId) {
    if (sessionId) sessionId_ = sessionId;
    if (domain) domain_ = domain;
    if (subDomain) subDomain_ = subDomain;
    if (component) component_ = component;
}

bool Logger::setSessionId(const char* s) {
    if (!s) return false;
    sessionId_ = s;
    return true;
}
bool Logger::setSubDomain(const char* s) {
    if (!s) return false;
    subDomain_ = s;
    return true;
}
bool Logger::setComponent(const char* s) {
    if (!s) return false;
    component_ = s;
    return true;
}

void Logger::logit(int level, const char* extra1, const char* extra2, const char* format, va_list* arguments) {
    core_->log(targetId_.c_str(), level, sessionId_.c_str(), domain_.c_str(), subDomain_.c_str(),
               component_.c_str(), extra1, extra2, format, arguments, 0);
}

void Logger::logWithFields(int level, const char* subDomain, const char* component, const char* extra1,
                           const char* extra2, const char* format, va_list* arguments) {
    if (!format) return;
    core_->log(targetId_.c_str(), level, sessionId_.c_str(), domain_.c_str(), orEmpty(subDomain),
               orEmpty(component), orEmpty(extra1), orEmpty(extra2), format, arguments, 0);
}

void Logger::_sendToRegisteredTarget(int level, const char* extra1, const char* extra2, const char* component,
                                     const char* format, va_list* arguments) {
    core_->log(targetId_.c_str(), level, sessionId_.c_str(), domain_.c_str(), subDomain_.c_str(), component,
               extra1, extra2, format, arguments, 0);
}

#define LF_LOGIT(level, e1, e2)              \
    if (!format) return;                     \
    va_list args;                            \
    va_start(args, format);                  \
    logit(level, orEmpty(e1), orEmpty(e2), format, &args); \
    va_end(args)

void Logger::trace(const char* format, ...) { LF_LOGIT(10, "", ""); }
void Logger::debug(const char* format, ...) { LF_LOGIT(20, "", ""); }
void Logger::info(const char* format, ...) { LF_LOGIT(30, "", ""); }
void Logger::warn(const char* extra1, const char* format, ...) { LF_LOGIT(40, extra1, ""); }
void Logger::error(const char* extra1, const char* format, ...) { LF_LOGIT(50, extra1, ""); }
void Logger::fatal(const char* extra1, const char* format, ...) { LF_LOGIT(60, extra1, ""); }
void Logger::log(int level, const char* extra1, const char* extra2, const char* format, ...) {
    LF_LOGIT(level, extra1, extra2);
}
#undef LF_LOGIT

#define LF_SEND(level, e1)                                         \
    if (!component || !format) return;                             \
    va_list args;                                                  \
    va_start(args, format);                                        \
    _sendToRegisteredTarget(level, e1, "", component, format, &args); \
    va_end(args)

void Logger::logTrace(const char* component, const char* format, ...) { LF_SEND(10, ""); }
void Logger::logDebug(const char* component, const char* format, ...) { LF_SEND(20, ""); }
void Logger::logInfo(const char* component, const char* format, ...) { LF_SEND(30, ""); }
void Logger::logWarn(const char* component, const char* extra1, const char* format, ...) {
    if (!extra1) return;
    LF_SEND(40, extra1);
}
void Logger::logError(const char* component, const char* extra1, const char* format, ...) {
    if (!extra1) return;
    LF_SEND(50, extra1);
}
void Logger::logFatal(const char* component, const char* extra1, const char* format, ...) {
    if (!extra1) return;
    LF_SEND(60, extra1);
}
#undef LF_SEND

}  // namespace ambrel

#pragma once

#include <cstdarg>
#include <string>

namespace ambrel {

class LoggingCore;

class AbstractLogger {
public:
    virtual ~AbstractLogger() = default;
};

// Front object carrying the fixed fields of every line it writes.
class Logger : public AbstractLogger {
public:
    explicit Logger(const char* targetId);
    Logger(const char* targetId, const char* sessionId, const char* domain, const char* subDomain,
           const char* component);

    bool setSessionId(const char* s);
    bool setSubDomain(const char* s);
    bool setComponent(const char* s);

    virtual void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void warn(const char* extra1, const char* format, ...) __attribute__((format(printf, 3, 4)));
    virtual void error(const char* extra1, const char* format, ...) __attribute__((format(printf, 3, 4)));
    virtual void fatal(const char* extra1, const char* format, ...) __attribute__((format(printf, 3, 4)));
    virtual void log(int level, const char* extra1, const char* extra2, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    virtual void logit(int level, const char* extra1, const char* extra2, const char* format, va_list* arguments);
    virtual void logTrace(const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));
    virtual void logDebug(const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));
    virtual void logInfo(const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));
    virtual void logWarn(const char* component, const char* extra1, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void logError(const char* component, const char* extra1, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void logFatal(const char* component, const char* extra1, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Writes one line with per-call module and component, leaving the
    // logger's own fields untouched, so many threads can share one logger.
    void logWithFields(int level, const char* subDomain, const char* component, const char* extra1,
                       const char* extra2, const char* format, va_list* arguments);

    const std::string& sessionId() const { return sessionId_; }
    const std::string& domain() const { return domain_; }
    const std::string& subDomain() const { return subDomain_; }
    const std::string& component() const { return component_; }
    const std::string& targetId() const { return targetId_; }

private:
    void _sendToRegisteredTarget(int level, const char* extra1, const char* extra2, const char* component,
                                 const char* format, va_list* arguments);

    LoggingCore* core_;
    std::string sessionId_;
    std::string domain_;
    std::string subDomain_;
    std::string component_;
    std::string targetId_;
};

}  // namespace ambrel

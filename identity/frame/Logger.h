#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tarvo::ryx::internal {

class LoggingCore;

// Levels of the SDK log; a target writes a line whose level is at least its own.
enum Log_Level : int32_t {
    LOG_LEVEL_ALL = 0,
    LOG_LEVEL_TRACE = 10,
    LOG_LEVEL_DEBUG = 20,
    LOG_LEVEL_INFO = 30,
    LOG_LEVEL_WARN = 40,
    LOG_LEVEL_ERROR = 50,
    LOG_LEVEL_FATAL = 60,
    LOG_LEVEL_NONE = 70,
};

class AbstractLogger {
public:
    virtual ~AbstractLogger() = default;
    virtual void trace(const char* format, ...) = 0;
    virtual void debug(const char* format, ...) = 0;
    virtual void info(const char* format, ...) = 0;
    virtual void warn(const char* errorId, const char* format, ...) = 0;
    virtual void error(const char* errorId, const char* format, ...) = 0;
    virtual void fatal(const char* errorId, const char* format, ...) = 0;
    virtual void log(Log_Level level, const char* errorId, const char* extra, const char* format, ...) = 0;
    virtual void logCodecUsage(const char* codecId, const char* deviceId, const char* osUserId,
                               const char* extra) = 0;
    virtual void logit(Log_Level level, const char* errorId, const char* extra, const char* format,
                       va_list args) = 0;
};

// The SDK's one logger: hands each line to the logging core under its
// identifier, with its session id, domain, sub-domain and component.
// Callers hold mLoggerMutex from asking the factory for the logger to the end
// of their one call, since the component is a field of the shared logger.
class Logger : public AbstractLogger {
public:
    explicit Logger(const char* identifier);
    // Unregisters every target of its core.
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void trace(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void warn(const char* errorId, const char* format, ...) override __attribute__((format(printf, 3, 4)));
    void error(const char* errorId, const char* format, ...) override __attribute__((format(printf, 3, 4)));
    void fatal(const char* errorId, const char* format, ...) override __attribute__((format(printf, 3, 4)));
    void log(Log_Level level, const char* errorId, const char* extra, const char* format, ...) override
        __attribute__((format(printf, 5, 6)));
    void logCodecUsage(const char* codecId, const char* deviceId, const char* osUserId,
                       const char* extra) override;
    void logit(Log_Level level, const char* errorId, const char* extra, const char* format,
               va_list args) override;

    // False (and nothing changed) for a null text.
    bool setSessionId(const char* value);
    bool setDomain(const char* value);
    bool setSubDomain(const char* value);
    bool setComponent(const char* value);

    const std::string& getComponent() const { return mComponent; }

    static std::mutex mLoggerMutex;

private:
    std::shared_ptr<LoggingCore> mCore;
    std::string mSessionId;
    std::string mDomain;
    std::string mSubDomain;
    std::string mComponent;
    std::string mIdentifier;
};

// vsnprintf into at most size - 1 bytes of buffer; 0 and nothing written
// when there is no argument list.
int getLogMessage(char* buffer, size_t size, const char* format, va_list* args);

}  // namespace tarvo::ryx::internal

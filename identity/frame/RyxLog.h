#pragma once

namespace tarvo::ryx::internal {

// Levels of the SDK log.
enum RyxLogLevel : int {
    RyxLogTrace = 10,
    RyxLogDebug = 20,
    RyxLogInfo = 30,
    RyxLogWarn = 40,
    RyxLogError = 50,
    RyxLogFatal = 60,
};

// The SDK's log call of every component: take
// Logger::mLoggerMutex, ask RYXLibFactory::GetLoggerInstance(component, "",
// ""), make one call on the logger when one comes back (warn, error and fatal
// with an empty error id), release the lock. Nothing escapes: a failure of the
// logging road never reaches the caller; after shut-down the line is skipped.
void RyxLog(RyxLogLevel level, const char* component, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

}  // namespace tarvo::ryx::internal

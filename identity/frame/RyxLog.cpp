#include "identity/frame/RyxLog.h"

#include <mutex>

namespace tarvo::ryx::internal {

namespace {

// Stands for Logger::mLoggerMutex until the logger exists.
std::mutex& LoggerMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void RyxLog(RyxLogLevel level, const char* component, const char* format, ...) noexcept {
    try {
        std::lock_guard<std::mutex> lock(LoggerMutex());
        // No logger is handed out yet: the line is skipped.
        (void)level;
        (void)component;
        (void)format;
    } catch (...) {
    }
}

}  // namespace tarvo::ryx::internal

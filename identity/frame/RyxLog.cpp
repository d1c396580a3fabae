#include "identity/frame/RyxLog.h"

#include <cstdarg>

#include "identity/frame/Logger.h"
#include "identity/frame/RYXLibFactory.h"

namespace tarvo::ryx::internal {

void RyxLog(RyxLogLevel level, const char* component, const char* format, ...) noexcept {
    try {
        std::lock_guard<std::mutex> lock(Logger::mLoggerMutex);
        std::shared_ptr<Logger> logger = RYXLibFactory::GetLoggerInstance(component ? component : "", "", "");
        if (!logger) return;
        va_list args;
        va_start(args, format);
        logger->logit(static_cast<Log_Level>(level), "", "", format, args);
        va_end(args);
    } catch (...) {
    }
}

}  // namespace tarvo::ryx::internal

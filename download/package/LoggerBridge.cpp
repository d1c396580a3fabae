#include "download/package/LoggerBridge.h"

#include <cstdarg>
#include <cstdio>

#include "utils/logging/Logger.h"

namespace tarvo {
namespace PackageDownloadManager {

LoggerBridge& LoggerBridge::GetInstance() {
    static LoggerBridge bridge;
    return bridge;
}

void PDMLog(PDMLogLevel level, const char* module, const char* format, ...) {
    ambrel::Logger* logger = LoggerBridge::GetInstance().getLoggerPtr();
    if (!logger || !format) return;
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    switch (level) {
        case kPDMTrace: logger->trace("%s", line); break;
        case kPDMInfo: logger->info("%s", line); break;
        case kPDMWarn: logger->warn(module, "%s", line); break;
        case kPDMError: logger->error(module, "%s", line); break;
    }
}

}  // namespace PackageDownloadManager
}  // namespace tarvo

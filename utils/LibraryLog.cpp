#include "utils/LibraryLog.h"

#include <cstdio>

AmbrelLogMessageFn ambrelUtilsLogMessageFnPtr = nullptr;
ambrel::Logger* ambrelUtilsLogger = nullptr;

namespace AMBRELUtils {

void SetLogger(AmbrelLogMessageFn function, ambrel::Logger* logger) {
    ambrelUtilsLogMessageFnPtr = function;
    ambrelUtilsLogger = logger;
}

void LibLogV(ambrel::Logger* logger, int level, const char* className, const char* format, va_list args) {
    if (!format) return;
    if (logger) {
        va_list copy;
        va_copy(copy, args);
        logger->logit(level, "", className, format, &copy);
        va_end(copy);
        return;
    }
    if (ambrelUtilsLogMessageFnPtr) {
        // The function is variadic, so the message is formatted here and
        // passed through "%s"; lines are cut at 4094 characters anyway.
        char buffer[4096];
        va_list copy;
        va_copy(copy, args);
        vsnprintf(buffer, sizeof buffer, format, copy);
        va_end(copy);
        ambrelUtilsLogMessageFnPtr(level, "AMBRELUtils", className, "", "", "%s", buffer);
        return;
    }
    if (ambrelUtilsLogger) {
        va_list copy;
        va_copy(copy, args);
        ambrelUtilsLogger->logit(level, "", className, format, &copy);
        va_end(copy);
    }
}

void LibLog(ambrel::Logger* logger, int level, const char* className, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LibLogV(logger, level, className, format, args);
    va_end(args);
}

}  // namespace AMBRELUtils

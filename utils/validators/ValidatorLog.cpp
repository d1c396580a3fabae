/*
 * Formats a validator message once, then hands the finished text to the first log target that is
 * set.
 */
#include "utils/validators/ValidatorLog.h"

#include <cstdarg>
#include <cstdio>

#include "utils/LibraryLog.h"
#include "utils/logging/Logger.h"

namespace AMBRELUtils {

void ValidatorLog(ambrel::Logger* logger, int level, const char* component, const char* operation,
                  const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 4095 characters plus the NUL.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (logger) {
        // Passed through "%s" because the text may hold percent signs, for example from a path.
        logger->log(level, operation, component, "%s", text);
    } else if (ambrelUtilsLogMessageFnPtr) {
        ambrelUtilsLogMessageFnPtr(level, "AMBRELUtils", component, "", operation, "%s", text);
    } else if (ambrelUtilsLogger) {
        ambrelUtilsLogger->log(level, operation, component, "%s", text);
    }
}

}  // namespace AMBRELUtils

#pragma once

#include <cstdarg>

#include "utils/logging/LogLevel.h"
#include "utils/logging/Logger.h"

// Process-wide log function of the application: level, module, component,
// extra A, extra B, printf-style format and arguments. Null until set.
using AmbrelLogMessageFn = void (*)(int level, const char* module, const char* component, const char* extraA,
                                    const char* extraB, const char* format, ...);

extern AmbrelLogMessageFn ambrelUtilsLogMessageFnPtr;
extern ambrel::Logger* ambrelUtilsLogger;

namespace AMBRELUtils {

// Installs the process-wide log function and logger object, once at start-up.
void SetLogger(AmbrelLogMessageFn function, ambrel::Logger* logger);

// Library log route: the object's own logger when given, else the log
// function (module "AMBRELUtils", the class as component), else the logger
// object (class as extra2), else the line is dropped.
void LibLog(ambrel::Logger* logger, int level, const char* className, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void LibLogV(ambrel::Logger* logger, int level, const char* className, const char* format, va_list args);

}  // namespace AMBRELUtils

// Shorthand for library code without a logger of its own.
#define LF_LIBLOG(level, className, ...) ::AMBRELUtils::LibLog(nullptr, (level), (className), __VA_ARGS__)

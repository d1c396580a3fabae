#pragma once

#include "utils/LibraryLog.h"

// The application's log function (ApplicationContext::logMessage) and the
// module text that application code passes with it.
extern const AmbrelLogMessageFn kLogMessageFnPtr;
extern const char* const kModuleName;

// Never called: lets the compiler check the format of every log call.
inline void lfAppLogFormatCheck(const char*, ...) __attribute__((format(printf, 1, 2)));
inline void lfAppLogFormatCheck(const char*, ...) {}

// Application code: level, its class name as component, printf-style format.
#define LF_APPLOG(level, component, ...) LF_APPLOG_X(level, component, "", __VA_ARGS__)
// The same with extra B, the first extra field of the line.
#define LF_APPLOG_X(level, component, extraB, ...)                                    \
    do {                                                                              \
        if (false) lfAppLogFormatCheck(__VA_ARGS__);                                  \
        kLogMessageFnPtr((level), kModuleName, (component), "", (extraB), __VA_ARGS__); \
    } while (0)

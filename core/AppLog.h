#pragma once

#include "utils/LibraryLog.h"

// The application's log function (ApplicationContext::logMessage) and the
// module text that application code passes with it.
extern const AmbrelLogMessageFn kLogMessageFnPtr;
extern const char* const kModuleName;

// Application code: level, its class name as component, printf-style format.
#define LF_APPLOG(level, component, ...) kLogMessageFnPtr((level), kModuleName, (component), "", "", __VA_ARGS__)
// The same with extra B, the first extra field of the line.
#define LF_APPLOG_X(level, component, extraB, ...) \
    kLogMessageFnPtr((level), kModuleName, (component), "", (extraB), __VA_ARGS__)

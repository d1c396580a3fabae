#pragma once

namespace ambrel {
class Logger;
}

namespace AMBRELUtils {

// Log route of the validators: the object's own logger with the operation
// as extra1 and the component as extra2; else the process-wide log function
// (module "AMBRELUtils", the operation as extra B); else the process-wide
// logger object; else the line is dropped.
void ValidatorLog(ambrel::Logger* logger, int level, const char* component, const char* operation,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace AMBRELUtils

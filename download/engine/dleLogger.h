#pragma once

#include <string>

#include "utils/logging/Logger.h"

// The engine's one process-wide log: the logger "GDE" writing "DLM.log" in
// the console user's log folder, beside the installer's own log. Opened on
// first use; closeLogger ends it and the next use opens it again.
class dleLogger {
public:
    static void initLogger();
    static ambrel::Logger* getCurrentLogger();
    static void closeLogger();
    // "<home>/Library/Logs/Lumenfield/Orvel/TarvoDownload" of the console user.
    static std::string logFolder();
};

#define DLE_TRACE(...) dleLogger::getCurrentLogger()->trace(__VA_ARGS__)
#define DLE_INFO(...) dleLogger::getCurrentLogger()->info(__VA_ARGS__)
#define DLE_WARN(...) dleLogger::getCurrentLogger()->warn("", __VA_ARGS__)
#define DLE_ERROR(...) dleLogger::getCurrentLogger()->error("", __VA_ARGS__)

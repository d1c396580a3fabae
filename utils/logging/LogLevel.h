#pragma once

namespace ambrel {

// A target writes a line whose level is at or above its own.
enum Log_Level : int {
    TRACE = 10,
    DEBUG = 20,
    INFO = 30,
    WARN = 40,
    ERROR = 50,
    FATAL = 60,
    NONE = 70,
};

// "TRACE" … "NONE"; any other value is "ALL".
const char* LevelText(int level);

}  // namespace ambrel

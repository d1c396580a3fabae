#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "utils/LibraryLog.h"

namespace lftest {

// Installs a process-wide library log function for its scope and keeps each
// line as "level|module|component|text".
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        AMBRELUtils::SetLogger(&record, nullptr);
    }
    ~LogCapture() { AMBRELUtils::SetLogger(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<std::string>& lines() {
        static std::vector<std::string> all;
        return all;
    }
    // Lines that hold the given text anywhere.
    static size_t count(const std::string& needle) {
        size_t n = 0;
        for (const std::string& l : lines())
            if (l.find(needle) != std::string::npos) ++n;
        return n;
    }

private:
    static void record(int level, const char* module, const char* component, const char*, const char*,
                       const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        char text[4096];
        vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        lines().push_back(std::to_string(level) + "|" + module + "|" + component + "|" + text);
    }
};

}  // namespace lftest

#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "utils/LibraryLog.h"

namespace lftest {

struct CapturedLine {
    int level;
    std::string component;
    std::string text;
};

// Installs a library log function for the scope and records every line.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        AMBRELUtils::SetLogger(&record, nullptr);
    }
    ~LogCapture() { AMBRELUtils::SetLogger(nullptr, nullptr); }

    static std::vector<CapturedLine>& lines() {
        static std::vector<CapturedLine> all;
        return all;
    }
    int count(int level) const {
        int n = 0;
        for (const auto& l : lines()) n += l.level == level;
        return n;
    }
    bool contains(const std::string& text) const {
        for (const auto& l : lines())
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static void record(int level, const char*, const char* component, const char*, const char*, const char* fmt, ...) {
        char buf[4096];
        va_list args;
        va_start(args, fmt);
        vsnprintf(buf, sizeof buf, fmt, args);
        va_end(args);
        lines().push_back({level, component ? component : "", buf});
    }
};

}  // namespace lftest

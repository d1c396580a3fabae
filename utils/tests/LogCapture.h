#pragma once

// Records the lines that library code sends through the process-wide log
// function, for the scope of the object.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "utils/LibraryLog.h"

namespace lftest {

struct CapturedLine {
    int level;
    std::string module, component, extraA, extraB, text;
};

class LogCapture {
public:
    LogCapture() {
        instance() = this;
        AMBRELUtils::SetLogger(&LogCapture::record, nullptr);
    }
    ~LogCapture() {
        AMBRELUtils::SetLogger(nullptr, nullptr);
        instance() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLine> lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    bool contains(const std::string& text) {
        for (const auto& line : lines()) {
            if (line.text.find(text) != std::string::npos) return true;
        }
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.clear();
    }

private:
    static LogCapture*& instance() {
        static LogCapture* current = nullptr;
        return current;
    }
    static void record(int level, const char* module, const char* component, const char* extraA,
                       const char* extraB, const char* format, ...) {
        char buffer[4096];
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        LogCapture* self = instance();
        if (!self) return;
        std::lock_guard<std::mutex> guard(self->lock_);
        self->lines_.push_back({level, module ? module : "", component ? component : "", extraA ? extraA : "",
                                extraB ? extraB : "", buffer});
    }

    std::mutex lock_;
    std::vector<CapturedLine> lines_;
};

}  // namespace lftest

#pragma once

// A view's callbacks written down as lines, in the order they came:
// "message <name> <data>", "complete <url>", "error <type> <url> <code>",
// "warning <type> <page> <resource> <code>".

#include <atomic>
#include <string>
#include <vector>

#include "ui/host/HtmlView.h"

namespace uitest {

// The gui tests fail on any ended web process unless a test ends them itself.
inline std::atomic<bool>& webProcessEndsExpected() {
    static std::atomic<bool> expected{false};
    return expected;
}

struct Reports {
    std::vector<std::string> lines;

    bool has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    bool hasPrefix(const std::string& prefix) const {
        for (const auto& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

    static bool message(const std::string& name, const std::string& data, void* context) {
        static_cast<Reports*>(context)->lines.push_back("message " + name + " " + data);
        return true;
    }
    static bool complete(const std::string& url, void* context) {
        static_cast<Reports*>(context)->lines.push_back("complete " + url);
        return true;
    }
    static bool error(AMBRELUtils::UIUtils::HtmlLoadErrorType type, const std::string& url, int code,
                      void* context) {
        static_cast<Reports*>(context)->lines.push_back("error " + std::to_string(type) + " " + url + " " +
                                                        std::to_string(code));
        return true;
    }
    static bool warning(AMBRELUtils::UIUtils::HtmlLoadErrorType type, const std::string& page,
                        const std::string& resource, int code, void* context) {
        static_cast<Reports*>(context)->lines.push_back("warning " + std::to_string(type) + " " + page + " " +
                                                        resource + " " + std::to_string(code));
        return true;
    }

    // A creation record whose callbacks write here.
    AMBRELUtils::UIUtils::HtmlViewInitData record(const std::string& url) {
        AMBRELUtils::UIUtils::HtmlViewInitData data;
        data.url = url;
        data.callbackContext = this;
        data.messageCallback = &Reports::message;
        data.loadCompleteCallback = &Reports::complete;
        data.loadErrorCallback = &Reports::error;
        data.loadWarningCallback = &Reports::warning;
        return data;
    }
};

}  // namespace uitest

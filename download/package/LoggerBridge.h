#pragma once

#include <atomic>

namespace ambrel {
class Logger;
}

namespace tarvo {
namespace PackageDownloadManager {

// The package manager's one way to a log: the host installs its logger, and
// every line is skipped while none is installed.
class LoggerBridge {
public:
    static LoggerBridge& GetInstance();
    ambrel::Logger* getLoggerPtr() const { return logger_.load(); }
    void setLoggerPtr(ambrel::Logger* logger) { logger_.store(logger); }

private:
    LoggerBridge() = default;
    std::atomic<ambrel::Logger*> logger_{nullptr};
};

// Log levels of PDMLog.
enum PDMLogLevel { kPDMTrace, kPDMInfo, kPDMWarn, kPDMError };

// One line under a module name ("PackageDownloadManager", "PDMWorkflowManager",
// "FileExtractManager", "Action"); nothing without a logger.
void PDMLog(PDMLogLevel level, const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace PackageDownloadManager
}  // namespace tarvo

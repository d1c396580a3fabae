#pragma once

#include <cstdint>
#include <string>

namespace tarvo::ryxcontroller {

// The log upload's settings as the task uses them.
struct LogPostingSettings {
    uint64_t minUploadKiB = 500;
    uint64_t maxUploadKiB = 1000;
    uint64_t uploadIntervalMs = 86400000;
    bool uploadOnSessionStart = true;
};

// The settings of a log-control file's text (null: no file), within the
// fixed bounds of the log settings. Text that is no JSON, or members of the
// wrong type, give the defaults with one error line; each bound applied
// writes one info line.
LogPostingSettings LogPostingSettingsFromText(const std::string* text);

// What one answer of the log service means for the file it carried.
enum class LogUploadAnswer {
    Sent,          // 200, 201, 204: marked as sent
    TooLarge,      // 413: marked as sent, so that it is not offered again
    Unauthorized,  // 401: the run ends, every file waits for the next
    Failed,        // anything else, also no answer: the file waits for the next run
};
LogUploadAnswer ClassifyLogUploadAnswer(int httpCode);

}  // namespace tarvo::ryxcontroller

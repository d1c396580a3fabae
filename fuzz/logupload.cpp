// Log upload of the identity SDK's log files: the log-control file that the
// upload task reads from the user's log folder, and the log service's answer
// code that decides what happens to the file it carried.
// Entry points: tarvo::ryxcontroller LogPostingSettingsFromText,
// ClassifyLogUploadAnswer.
// Input: answer code (two bytes, little-endian) then the log-control file's text.

#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "identity/telemetry/LogControl.h"
#include "signin/RyxLogUploadPolicy.h"

using namespace tarvo::ryxcontroller;
using tarvo::ryx::internal::LogControl;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietSdkInScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int code = size >= 2 ? data[0] | (data[1] << 8) : -1;
    const LogUploadAnswer answer = ClassifyLogUploadAnswer(code);
    const bool sent = code == 200 || code == 201 || code == 204;
    LF_FUZZ_CHECK((answer == LogUploadAnswer::Sent) == sent);
    LF_FUZZ_CHECK((answer == LogUploadAnswer::TooLarge) == (code == 413));
    LF_FUZZ_CHECK((answer == LogUploadAnswer::Unauthorized) == (code == 401));

    const std::string text = size >= 2 ? std::string(reinterpret_cast<const char*>(data) + 2, size - 2) : "";
    bool escaped = false;
    LogPostingSettings settings;
    try {
        settings = LogPostingSettingsFromText(&text);
    } catch (...) {
        escaped = true;
    }
    // Whatever the file says, the upload keeps to the fixed bounds.
    LF_FUZZ_CHECK(!escaped);
    LF_FUZZ_CHECK(settings.maxUploadKiB <= LogControl::kLargestMaxUploadSize);
    LF_FUZZ_CHECK(settings.minUploadKiB >= LogControl::kSmallestMinUploadSize);
    LF_FUZZ_CHECK(settings.uploadIntervalMs >= LogControl::kSmallestUploadInterval);
    return 0;
}

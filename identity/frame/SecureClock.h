#pragma once

#include <chrono>
#include <string>

namespace tarvo::ryx::internal {

// The SDK's time functions.
class SecureClock {
public:
    // Milliseconds since the epoch (microseconds / 1000), or minimum when larger.
    static unsigned long long GetCurrentTimestamp(unsigned long long minimum);
    // Local "YYYY-MM-DDTHH:MM:SS.mmm" followed by the UTC offset as "%z" writes it.
    static std::string GetFormattedLocalDateTimeWithTimeZone();
    // The leading "%lld" number of text, in milliseconds, as microseconds;
    // false with duration unchanged when text does not start with a number.
    static bool ConvertStringToDuration(const std::string& text, std::chrono::microseconds& duration);
};

}  // namespace tarvo::ryx::internal

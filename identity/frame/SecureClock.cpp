#include "identity/frame/SecureClock.h"

#include <time.h>

#include <cstdio>

namespace tarvo::ryx::internal {

unsigned long long SecureClock::GetCurrentTimestamp(unsigned long long minimum) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long long micros =
        static_cast<unsigned long long>(now.tv_sec) * 1000000ULL + static_cast<unsigned long long>(now.tv_nsec) / 1000;
    const unsigned long long millis = micros / 1000;
    return minimum > millis ? minimum : millis;
}

std::string SecureClock::GetFormattedLocalDateTimeWithTimeZone() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char offset[16] = {};
    strftime(offset, sizeof offset, "%z", &local);
    char text[96];
    std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02d.%03ld%s", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000L, offset);
    return text;
}

bool SecureClock::ConvertStringToDuration(const std::string& text, std::chrono::microseconds& duration) {
    long long millis = 0;
    if (std::sscanf(text.c_str(), "%lld", &millis) != 1) return false;
    duration = std::chrono::microseconds(millis * 1000);
    return true;
}

}  // namespace tarvo::ryx::internal

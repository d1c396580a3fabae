#include "identity/frame/RyxSdkTiming.h"

#include "platform/PlatformSettings.h"

namespace tarvo::ryx::internal {

uint32_t ParseRyxSdkTimeDivisor(const std::string& text) {
    if (text.empty() || text.size() > 9) return 1;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 1;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value == 0 ? 1 : value;
}

uint32_t RyxSdkTimeDivisor() {
    static const uint32_t divisor =
        ParseRyxSdkTimeDivisor(platform::PlatformSettings::env("TRV_SDK_TIME_DIVISOR", "1"));
    return divisor;
}

std::chrono::milliseconds RyxSdkScaledWait(std::chrono::milliseconds duration) {
    return RyxSdkScaledWait(duration, RyxSdkTimeDivisor());
}

std::chrono::milliseconds RyxSdkScaledWait(std::chrono::milliseconds duration, uint32_t divisor) {
    if (duration.count() <= 0 || divisor <= 1) return duration;
    const auto scaled = duration / divisor;
    return scaled.count() > 0 ? scaled : std::chrono::milliseconds(1);
}

uint64_t RyxSdkBoundedIntervalMs(uint64_t intervalMs) {
    return intervalMs < kRyxSdkLongestIntervalMs ? intervalMs : kRyxSdkLongestIntervalMs;
}

std::chrono::steady_clock::time_point RyxSdkDeadline(std::chrono::steady_clock::time_point now, uint64_t intervalMs,
                                                     uint32_t divisor) {
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds wait = RyxSdkScaledWait(
        std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(RyxSdkBoundedIntervalMs(intervalMs))),
        divisor);
    const Clock::duration step = std::chrono::duration_cast<Clock::duration>(wait);
    if (now > Clock::time_point::max() - step) return Clock::time_point::max();
    return now + step;
}

}  // namespace tarvo::ryx::internal

#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarvo::ryx::internal {

// The SDK's one control for shortening its waits in tests:
// TRV_SDK_TIME_DIVISOR, a positive integer (anything else reads as 1), read
// once per process. It divides the waits, intervals and delays of the
// controller and the telemetry queue; never HTTP time limits, throttling
// windows, lock budgets or the facade's waits.
uint32_t RyxSdkTimeDivisor();
// The divisor a value of the variable gives.
uint32_t ParseRyxSdkTimeDivisor(const std::string& text);

// duration divided by the divisor, at least 1 ms when duration is positive.
std::chrono::milliseconds RyxSdkScaledWait(std::chrono::milliseconds duration);
// The same with a divisor of the caller's (0 reads as 1).
std::chrono::milliseconds RyxSdkScaledWait(std::chrono::milliseconds duration, uint32_t divisor);

// The longest interval the SDK schedules, in milliseconds: the most whose
// count of nanoseconds a signed 64-bit number holds. Every interval from
// outside is kept at or below it before it enters time arithmetic.
constexpr uint64_t kRyxSdkLongestIntervalMs = 9223372036854;
// intervalMs kept within 0 ... kRyxSdkLongestIntervalMs.
uint64_t RyxSdkBoundedIntervalMs(uint64_t intervalMs);
// The one way to make "now + an interval": intervalMs bounded as above and
// divided as RyxSdkScaledWait does (divisor 0 or 1: not divided); the
// clock's largest time point, which means never, when the sum would pass it.
std::chrono::steady_clock::time_point RyxSdkDeadline(std::chrono::steady_clock::time_point now, uint64_t intervalMs,
                                                     uint32_t divisor);

}  // namespace tarvo::ryx::internal

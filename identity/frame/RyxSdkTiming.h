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

}  // namespace tarvo::ryx::internal

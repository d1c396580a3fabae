#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "identity/frame/RyxSdkConstants.h"
#include "identity/telemetry/OzmThrottlingConfig.h"

namespace tarvo::ryx::internal {

// The limiter of one throttle key: a fixed window of at most the request
// limit, then a block until the window's end plus a backoff that doubles
// after each window that reached the limit and halves after each that did not.
class ThrottledRequestState {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The first window starts now, with the creating request counted.
    ThrottledRequestState(std::string name, ThrottlingConfigType type, ThrottlingConfig config);

    void InitState();
    // True when one more request may go now (wait 0); false with the whole
    // seconds until the block ends, at least 1.
    bool ValidateNextRequest(uint64_t& waitSeconds);

    const std::string& GetName() const { return mName; }
    ThrottlingConfigType GetType() const { return mType; }
    int32_t GetRequestCount() const;
    int32_t GetCurrentBackoff() const;
    const ThrottlingConfig& GetThrottlingConfig() const { return mConfig; }

    // Replaces the steady clock of every state; an empty function restores it.
    static void SetClock(Clock clock);

    static constexpr const char* kComponentName = RyxServerSettingsConstants::kThrottledStateComponent;

private:
    static std::chrono::steady_clock::time_point Now();
    // The new-window line; callers hold mLock.
    void LogNewWindow(const char* what, int64_t now) const;

    std::string mName;
    ThrottlingConfigType mType;
    int32_t mRequestCount = 0;
    std::chrono::steady_clock::time_point mWindowStart;
    mutable std::mutex mLock;
    const ThrottlingConfig mConfig;
    int32_t mMinBackoff = 0;
    int32_t mMaxBackoff = 0;
    int32_t mCurrentBackoff = 0;
};

}  // namespace tarvo::ryx::internal

#include "identity/telemetry/ThrottledRequestState.h"

#include <algorithm>
#include <utility>

namespace tarvo::ryx::internal {

namespace {

std::mutex& ClockMutex() {
    static std::mutex mutex;
    return mutex;
}

ThrottledRequestState::Clock& ClockOverride() {
    static ThrottledRequestState::Clock clock;
    return clock;
}

constexpr int64_t kNanosPerSecond = 1000000000;

}  // namespace

ThrottledRequestState::ThrottledRequestState(std::string name, ThrottlingConfigType type, ThrottlingConfig config)
    : mName(std::move(name)), mType(type), mConfig(config) {
    InitState();
}

void ThrottledRequestState::SetClock(Clock clock) {
    std::lock_guard<std::mutex> lock(ClockMutex());
    ClockOverride() = std::move(clock);
}

std::chrono::steady_clock::time_point ThrottledRequestState::Now() {
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(ClockMutex());
        clock = ClockOverride();
    }
    return clock ? clock() : std::chrono::steady_clock::now();
}

void ThrottledRequestState::InitState() {
    const auto now = Now();
    std::lock_guard<std::mutex> lock(mLock);
    mRequestCount = 1;
    mWindowStart = now;
    mMinBackoff = mConfig.minBackoffSeconds;
    mMaxBackoff = mConfig.maxBackoffSeconds;
    mCurrentBackoff = mMinBackoff;
}

bool ThrottledRequestState::ValidateNextRequest(uint64_t& waitSeconds) {
    const auto now = Now();
    std::lock_guard<std::mutex> lock(mLock);
    const auto windowEnd = mWindowStart + std::chrono::nanoseconds(int64_t{mConfig.windowSeconds} * kNanosPerSecond);
    const auto blockEnd = windowEnd + std::chrono::nanoseconds(int64_t{mCurrentBackoff} * kNanosPerSecond);

    if (mRequestCount < mConfig.requestsPerWindow) {
        waitSeconds = 0;
        if (now >= windowEnd) {
            mRequestCount = 1;
            mWindowStart = now;
            mCurrentBackoff = std::max(mCurrentBackoff / 2, mMinBackoff);
        } else {
            ++mRequestCount;
        }
        return true;
    }
    if (now >= blockEnd) {
        waitSeconds = 0;
        mRequestCount = 1;
        mWindowStart = now;
        mCurrentBackoff = static_cast<int32_t>(std::min<int64_t>(int64_t{2} * mCurrentBackoff, mMaxBackoff));
        return true;
    }
    const int64_t left = std::chrono::duration_cast<std::chrono::nanoseconds>(blockEnd - now).count();
    waitSeconds = static_cast<uint64_t>(left / kNanosPerSecond) + 1;
    return false;
}

int32_t ThrottledRequestState::GetRequestCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRequestCount;
}

int32_t ThrottledRequestState::GetCurrentBackoff() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCurrentBackoff;
}

}  // namespace tarvo::ryx::internal

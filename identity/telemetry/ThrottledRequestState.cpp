#include "identity/telemetry/ThrottledRequestState.h"

#include "identity/frame/RyxLog.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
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

int64_t Nanos(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// Whole seconds from now to end (negative once it has passed).
int64_t SecondsTo(std::chrono::steady_clock::time_point end, std::chrono::steady_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end - now).count() / kNanosPerSecond;
}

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
    LogNewWindow("initialised", Nanos(now));
}

void ThrottledRequestState::LogNewWindow(const char* what, int64_t now) const {
    RyxLog(RyxLogDebug, kComponentName,
           "Throttle %s type %d %s: count %d of %d at %" PRId64 ", %" PRId64 " left in a window of %d s",
           mName.c_str(), static_cast<int>(mType), what, mRequestCount, mConfig.requestsPerWindow, now,
           int64_t{mConfig.requestsPerWindow} - mRequestCount, mConfig.windowSeconds);
}

bool ThrottledRequestState::ValidateNextRequest(uint64_t& waitSeconds) {
    const auto now = Now();
    std::lock_guard<std::mutex> lock(mLock);
    const auto windowEnd = mWindowStart + std::chrono::nanoseconds(int64_t{mConfig.windowSeconds} * kNanosPerSecond);
    const auto blockEnd = windowEnd + std::chrono::nanoseconds(int64_t{mCurrentBackoff} * kNanosPerSecond);

    const char* key = mName.c_str();
    const int type = static_cast<int>(mType);
    if (mRequestCount < mConfig.requestsPerWindow) {
        waitSeconds = 0;
        if (now >= windowEnd) {
            const int32_t halved = mCurrentBackoff / 2;
            mRequestCount = 1;
            mWindowStart = now;
            mCurrentBackoff = std::max(halved, mMinBackoff);
            RyxLog(RyxLogDebug, kComponentName,
                   halved > mMinBackoff ? "Throttle %s type %d: quiet window, backoff halved to %d s"
                                        : "Throttle %s type %d: quiet window, backoff at its minimum %d s",
                   key, type, mCurrentBackoff);
            LogNewWindow("new window", Nanos(now));
        } else {
            ++mRequestCount;
            if (mRequestCount == mConfig.requestsPerWindow) {
                RyxLog(RyxLogDebug, kComponentName,
                       "Throttle %s type %d: count %d reached the limit %d at %" PRId64
                       ", blocked for %" PRId64 " s, window ends in %" PRId64 " s, backoff %d s",
                       key, type, mRequestCount, mConfig.requestsPerWindow, Nanos(now), SecondsTo(blockEnd, now),
                       SecondsTo(windowEnd, now), mCurrentBackoff);
            } else {
                RyxLog(RyxLogDebug, kComponentName,
                       "Throttle %s type %d: count %d of %d at %" PRId64 ", %" PRId64 " left, window ends in %" PRId64
                       " s",
                       key, type, mRequestCount, mConfig.requestsPerWindow, Nanos(now),
                       int64_t{mConfig.requestsPerWindow} - mRequestCount, SecondsTo(windowEnd, now));
            }
        }
        return true;
    }
    if (now >= blockEnd) {
        // Doubled in 64 bits so that the cap applies before any overflow.
        const int64_t doubled = int64_t{2} * mCurrentBackoff;
        waitSeconds = 0;
        mRequestCount = 1;
        mWindowStart = now;
        // A negative server maximum could take it below the 32-bit range.
        mCurrentBackoff = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(doubled, mMaxBackoff), INT32_MIN));
        RyxLog(RyxLogDebug, kComponentName,
               doubled < mMaxBackoff ? "Throttle %s type %d: block over, backoff doubled to %d s"
                                     : "Throttle %s type %d: block over, backoff at its maximum %d s",
               key, type, mCurrentBackoff);
        LogNewWindow("new window", Nanos(now));
        return true;
    }
    const int64_t left = std::chrono::duration_cast<std::chrono::nanoseconds>(blockEnd - now).count();
    waitSeconds = static_cast<uint64_t>(left / kNanosPerSecond) + 1;
    if (now < windowEnd) {
        RyxLog(RyxLogDebug, kComponentName,
               "Throttle %s type %d: refused, block ends at %" PRId64 ", now %" PRId64 ", %" PRIu64
               " s left, window ends in %" PRId64 " s, backoff %d s",
               key, type, Nanos(blockEnd), Nanos(now), waitSeconds, SecondsTo(windowEnd, now), mCurrentBackoff);
    } else {
        RyxLog(RyxLogDebug, kComponentName,
               "Throttle %s type %d: refused in the backoff, block ends at %" PRId64 ", now %" PRId64 ", %" PRIu64
               " s left",
               key, type, Nanos(blockEnd), Nanos(now), waitSeconds);
    }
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

#pragma once

#include <atomic>
#include <functional>

namespace tarvo::ryx::internal {

// The base of a host interface that is told when new profile data is ready.
class RyxSDKInterfaceBase {
public:
    RyxSDKInterfaceBase() = default;
    explicit RyxSDKInterfaceBase(std::function<void(unsigned long)> callback) : mCallback(std::move(callback)) {}
    virtual ~RyxSDKInterfaceBase() = default;

    static void Start();
    static void Stop();
    static bool IsRunning() { return sIsRunning.load(); }
    // Logs the id, then stores it (also when no line can be written).
    static void SetLatestProfileDataId(unsigned long id);
    static unsigned long GetLatestProfileDataId() { return sLatestProfileDataId.load(); }
    // Logs the id and calls a copy of the callback with it on a new
    // detached thread; returns at once, and the object may go before the
    // thread runs.
    void ExecuteProfileReadyCallback(unsigned long id);

    void SetCallback(std::function<void(unsigned long)> callback) { mCallback = std::move(callback); }

    static const char* const kComponentName;

private:
    std::function<void(unsigned long)> mCallback;

    static std::atomic<bool> sIsRunning;
    static std::atomic<unsigned long> sLatestProfileDataId;
};

// A client of the SDK's interface on whose behalf the sign-in controller
// makes requests; the controller holds it only through weak references.
class RyxSDKInterface : public RyxSDKInterfaceBase {
public:
    using RyxSDKInterfaceBase::RyxSDKInterfaceBase;
};

}  // namespace tarvo::ryx::internal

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
    // Logs the id and calls the callback with it on a new detached thread;
    // returns at once. The object must outlive that call.
    void ExecuteProfileReadyCallback(unsigned long id);

    void SetCallback(std::function<void(unsigned long)> callback) { mCallback = std::move(callback); }

    static const char* const kComponentName;

private:
    std::function<void(unsigned long)> mCallback;

    static std::atomic<bool> sIsRunning;
    static std::atomic<unsigned long> sLatestProfileDataId;
};

}  // namespace tarvo::ryx::internal

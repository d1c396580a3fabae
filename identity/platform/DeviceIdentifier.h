#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tarvo::ryx::internal {

// The machine's and the OS user's identifiers: lower-case SHA-256 hex of
// hardware and console facts, the same in every process of the machine.

// The fixed identifiers used when a fact is missing; 64 hex digits each, distinct.
extern const char* const kRyxDeviceFallbackIdentifier;
extern const char* const kRyxOSUserFallbackIdentifier;

// SHA-256 of the platform serial number, else the device fallback. Always 0.
uint32_t GetDeviceUniqueIdentifier(std::string& id);
// SHA-256 of the console user's name followed directly by the device
// identifier; the OS-user fallback without a console user. 1 (id unchanged)
// when the digest cannot be made.
uint32_t GetOSUserIdentifier(std::string& id);
// SHA-256 of "<platform UUID>.<1 virtual | 0 physical>", else the device
// fallback with errorCode -1 and errorText naming the step that failed.
// Always 0.
uint32_t GetPlatformDeviceID(std::string& id, long long& errorCode, std::string& errorText);

// 0 device, 1 user (device "-" OS user), 2 virtual desktop (OS user); any other value reads as 0.
enum DeviceIdentifierMode : int32_t {
    DeviceIdentifierModeDevice = 0,
    DeviceIdentifierModeUser = 1,
    DeviceIdentifierModeVDI = 2,
};

// One link of an identifier chain; remembers the text it last formed.
class DeviceIdentifier {
public:
    virtual uint32_t GetDeviceIdentifier(std::string& id) = 0;
    // 0 with valid true when id is byte for byte the identifier; 1 otherwise.
    virtual uint32_t IsDeviceIdentifierValid(const std::string& id, bool& valid) = 0;
    virtual ~DeviceIdentifier() = default;
    static std::unique_ptr<DeviceIdentifier> GetInstance();

protected:
    std::string mIdentifier;
};

// The innermost link: always the empty text.
class DeviceIdentifierImpl : public DeviceIdentifier {
public:
    uint32_t GetDeviceIdentifier(std::string& id) override;
    uint32_t IsDeviceIdentifierValid(const std::string& id, bool& valid) override;
    static std::unique_ptr<DeviceIdentifierImpl> GetInstance();
};

// A link that appends its own part, after a joiner, to what it wraps.
class BaseDeviceIdentifierDecorator : public DeviceIdentifier {
public:
    uint32_t IsDeviceIdentifierValid(const std::string& id, bool& valid) override;

protected:
    explicit BaseDeviceIdentifierDecorator(std::unique_ptr<DeviceIdentifier> wrapped)
        : mWrapped(std::move(wrapped)) {}
    // Wrapped text, joiner (when the wrapped text is not empty) and part;
    // a failing wrapped link keeps its own text alone and gives 1.
    uint32_t Compose(uint32_t (*part)(std::string&), const char* joiner, std::string& id);

    std::unique_ptr<DeviceIdentifier> mWrapped;
};

class DeviceIdentifierForDevice : public BaseDeviceIdentifierDecorator {
public:
    uint32_t GetDeviceIdentifier(std::string& id) override;
    static std::unique_ptr<DeviceIdentifier> GetInstance(std::unique_ptr<DeviceIdentifier> wrapped);

private:
    using BaseDeviceIdentifierDecorator::BaseDeviceIdentifierDecorator;
};

class DeviceIdentifierForUser : public BaseDeviceIdentifierDecorator {
public:
    uint32_t GetDeviceIdentifier(std::string& id) override;
    static std::unique_ptr<DeviceIdentifier> GetInstance(std::unique_ptr<DeviceIdentifier> wrapped);

private:
    using BaseDeviceIdentifierDecorator::BaseDeviceIdentifierDecorator;
};

class DeviceIdentifierForVDI : public BaseDeviceIdentifierDecorator {
public:
    uint32_t GetDeviceIdentifier(std::string& id) override;
    static std::unique_ptr<DeviceIdentifier> GetInstance(std::unique_ptr<DeviceIdentifier> wrapped);

private:
    using BaseDeviceIdentifierDecorator::BaseDeviceIdentifierDecorator;
};

// Each mode's identifier, computed on first request and kept for the
// process (the hardware and the console user are not looked at again)
// until PruneCache. A failed computation is not kept.
class DeviceIdentifierManager {
public:
    static uint32_t GetDeviceIdentifierForMode(const DeviceIdentifierMode& mode, std::string& id);
    static uint32_t PruneCache();
    static void InitializeStaticInstance();

    bool GetDeviceIdentifierFromMap(const DeviceIdentifierMode& mode, std::string& id);
    uint32_t ComputeDeviceIdentifierForMode(const DeviceIdentifierMode& mode, std::string& id);

private:
    DeviceIdentifierManager() = default;

    std::map<DeviceIdentifierMode, std::string> mCache;
    std::mutex mCacheMutex;

    static std::unique_ptr<DeviceIdentifierManager> mStaticInstance;
    static std::once_flag mOnceFlag;
};

}  // namespace tarvo::ryx::internal

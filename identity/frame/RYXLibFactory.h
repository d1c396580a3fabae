#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "identity/frame/AppRuntimeConfig.h"
#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RyxHostRecords.h"
#include "identity/frame/TarvoEndpointConfig.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

class Logger;
class SessionIdGenerator;
class RYXZQDDataHelper;
class RyxuHelper;
class InMemoryStorage;
class StorageManager;
class OZMConnector;
class OZMConnectorConfig;
class RyxCommonLibImpl;
struct UserPrincipalDaoConfig;
class UserPrincipalDao;
struct UserProfileDaoConfig;
class UserProfileDao;
struct UserPrincipalManagerConfig;
class UserPrincipalManager;
class IRyxProfileManager;

// The identity SDK's process-wide hub: the resolved settings and the host's
// run-time record, the application state, its one logger, cached device
// facts and switches, and the process-wide objects it hands out.
// Lock order: Logger::mLoggerMutex, the application-state mutex, the instance mutex.
class RYXLibFactory {
public:
    // The application states.
    static const std::string& kStateConfigured();
    static const std::string& kStateRuntimeConfigured();
    static const std::string& kStateShutdown();

    // Created on the first call; valid until ResetState.
    static RYXLibFactory* GetInstance();
    // Without force, the shut-down state is kept.
    static void SetAppState(const std::string& state, bool force);
    static std::string GetAppState();
    // The first call (or the first after ResetState) moves to the shut-down state.
    static void SetShutdown();
    // The SDK's logger with its component set to component; empty after
    // shut-down or on any failure. The first call's domain and sub-domain
    // name the log file and the saved log settings for the process. Callers
    // hold Logger::mLoggerMutex until their one call on it has returned.
    static std::shared_ptr<Logger> GetLoggerInstance(const std::string& component, const std::string& domain,
                                                     const std::string& subDomain);
    // The desktop application's device-id helper, made once per factory;
    // empty in the shut-down state or on any failure.
    static std::shared_ptr<RYXZQDDataHelper> GetZQDHelperInstance();
    // The helper-executable driver with the held settings' application id
    // and version as its caller name; empty while no settings are held.
    static std::shared_ptr<RyxuHelper> GetRyxuHelperInstance();
    // A new storage front end, owned by the caller: the virtual-desktop
    // execution mode when that marker exists, else the normal one.
    static std::unique_ptr<StorageManager> GetStorageManagerObject(OperatingMode mode);
    // The identity-service client's configuration: each empty argument
    // replaced by the held settings' value, with their sign-in root; null
    // while no settings are held.
    static std::unique_ptr<OZMConnectorConfig> GetOZMConnectorConfig(const std::string& clientScope,
                                                                     const std::string& clientId,
                                                                     const std::string& clientSecret);
    // A new client on that configuration, owned by the caller; null while no
    // settings are held, since a client without configuration must not run.
    static std::unique_ptr<OZMConnector> GetOZMConnectorObj(const std::string& clientScope,
                                                            const std::string& clientId,
                                                            const std::string& clientSecret);
    static RyxCommonLibImpl* GetRyxCommonLibImpl();
    // Starts and stops the store synchronisation (which runs only while
    // both secure stores are in use).
    static void StartFSSyncService();
    static void ShutdownFSSyncService();
    // The process-wide in-memory sign-in state.
    static InMemoryStorage* GetInMemoryStore();
    // The profile source of the front's profile getters: the one set on
    // this factory (null: none), else the process-wide RyxProfileManager
    // while settings are held (none before). A reset drops a set one.
    static std::shared_ptr<IRyxProfileManager> GetProfileManager();
    // For tests that script the answers; nothing in the product calls it.
    static void SetProfileManager(std::shared_ptr<IRyxProfileManager> manager);
    static SessionIdGenerator* GetSessionIdGenerator();
    // Stops the store synchronisation, empties the profile manager's cached
    // profile, destroys the factory (a later GetInstance makes a fresh one),
    // empties the storage front end's proxy cache, the identity-service
    // client caches and the identifier cache, makes a new session id and
    // forces the run-time configured state. False, and nothing changed, when
    // there was no factory.
    static bool ResetState();

    // Configuration. The settings are written by the configuration road
    // before other SDK calls and read without a lock.
    void SetRYXConfigSettings(std::unique_ptr<RYXConfigSettings> settings);
    const RYXConfigSettings* GetRYXConfigSettings() const { return mConfigSettings.get(); }
    void SetRYXAppRuntimeConfigSettings(std::unique_ptr<AppRuntimeConfig> config);
    // A copy of the held record; empty when none is held.
    std::optional<AppRuntimeConfig> GetRYXAppRuntimeConfigSettings() const;
    void SetIsAppSandboxed(bool sandboxed) { mSandboxed = sandboxed; }
    bool GetIsAppSandboxed() const { return mSandboxed; }
    // The SDK's operating mode when one is set; nothing sets one yet.
    void SetOperatingMode(std::optional<OperatingMode> mode);
    std::optional<OperatingMode> GetOperatingMode() const;

    // A new table for the held settings' environment, else the default table.
    std::unique_ptr<ITarvoEndpointConfig> GetTarvoEndpointConfig() const;

    // The user-record stores and manager, new on each call and owned by the
    // caller; each store has a storage front end of its own.
    std::unique_ptr<UserPrincipalDaoConfig> GetUserPrincipalDaoConfig() const;
    std::unique_ptr<UserPrincipalDao> GetUserPrincipalDao() const;
    std::unique_ptr<UserProfileDaoConfig> GetUserProfileDaoConfig() const;
    std::unique_ptr<UserProfileDao> GetUserProfileDao() const;
    // Creator "RYX_CREATOR_ID", group "RYX_GROUP_ID".
    std::unique_ptr<UserPrincipalManagerConfig> GetUserPrincipalManagerConfig() const;
    std::unique_ptr<UserPrincipalManager> GetUserPrincipalManager() const;
    // Tests stand in a manager of their own; an empty function restores the real one.
    using UserPrincipalManagerMaker = std::function<std::unique_ptr<UserPrincipalManager>()>;
    static void SetUserPrincipalManagerMakerForTesting(UserPrincipalManagerMaker maker);

    // The identifier sent with sign-in requests: unless skipStored, the
    // stored record's; a new UUID whenever it is still empty. It stays the
    // same for the factory's life unless the stored record names another
    // one, which is logged and reported without either value.
    std::string GetIdentifierForOZMInteraction(bool skipStored);

    // Cached facts, read on first use and kept for the factory's life.
    std::string GetDeviceName();
    // The machine's identifier (identifier mode 0), asked for on every call;
    // the last one read.
    std::string GetDeviceID();
    // The OS user's identifier, read once; the flag has no effect.
    std::string GetOSUserId(bool flag);
    // The platform identifier; status and error describe a fallback (-1 and
    // the step that failed), else 0 and "".
    std::string GetPlatformID(long long& status, std::string& error);
    bool GetIsVirtualEnvironment();
    bool GetEnableVDIMarkerExists();
    // Read once, by the constructor; a failed read is not repeated.
    bool GetEnableSyncAuthMarkerExists();
    // The keychain-operation lock switch and its wait value, read once from
    // the common configuration folder.
    bool GetIsKcOpsSyncroEnabled();
    uint64_t GetKcOpsSyncroLockWaitTime();

    // Telemetry: the queue's start and shutdown, and its settings.
    void StartIngest(OperatingMode mode);
    void ShutdownIngest();
    void UpdateRyxIngestConfig(OperatingMode mode);
    // Hands a profile result's user guid and account type to telemetry.
    void UpdateRyxIngestConfig(const APIStatusResult<GetRyxProfileResult>& result);
    // Nothing to clear on this platform.
    void ClearLocalCredentials() {}

    ~RYXLibFactory();
    RYXLibFactory(const RYXLibFactory&) = delete;
    RYXLibFactory& operator=(const RYXLibFactory&) = delete;

private:
    RYXLibFactory();
    std::shared_ptr<Logger> GetLoggerInstanceInternal(const std::string& component, const std::string& domain,
                                                      const std::string& subDomain);
    std::shared_ptr<RYXZQDDataHelper> GetZQDHelperInstanceInternal();

    std::string mComponentName;
    std::atomic<bool> mIngestRunning{false};
    bool mKcOpsSyncroEnabled = false;
    bool mKcOpsSyncroUnread = true;
    uint64_t mKcOpsSyncroWait = 0;
    std::unique_ptr<RYXConfigSettings> mConfigSettings;
    std::unique_ptr<AppRuntimeConfig> mRuntimeConfig;
    std::string mDeviceName;
    std::string mDeviceId;
    std::string mPlatformId;
    std::string mOSUserId;
    std::string mIdentifier;
    std::string mPreviousIdentifier;
    std::shared_ptr<Logger> mLogger;
    std::once_flag mZQDHelperOnce;
    std::shared_ptr<RYXZQDDataHelper> mZQDHelper;
    std::shared_ptr<IRyxProfileManager> mProfileManager;
    bool mProfileManagerSet = false;
    std::optional<OperatingMode> mOperatingMode;
    bool mVDIMarker = false;
    bool mSyncAuthMarker = false;
    bool mVirtualEnvironment = false;
    bool mSandboxed = false;
    bool mActive = true;
    bool mVDIMarkerUnread = true;
    bool mSyncAuthMarkerUnread = true;
    bool mVirtualEnvironmentUnread = true;
    std::mutex mVDIMutex;
    std::mutex mSyncAuthMutex;
    std::mutex mVirtualEnvironmentMutex;
    std::mutex mKcOpsSyncroMutex;
    std::mutex mDeviceIdMutex;
    std::mutex mIdentifierMutex;
    mutable std::mutex mRuntimeConfigMutex;
    mutable std::mutex mOperatingModeMutex;
    std::mutex mProfileManagerMutex;
};

// The log identifier, the log file's name parts and the logger's fixed domain and sub-domain.
struct RyxLogNames {
    static const char* const kIdentifier;
    static const char* const kFilePrefix;
    static const char* const kFileDefaultPart;
    static const char* const kFileEnding;
    static const char* const kLoggerDomain;
    static const char* const kLoggerSubDomain;
};

}  // namespace tarvo::ryx::internal

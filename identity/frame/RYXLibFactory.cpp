#include "identity/frame/RYXLibFactory.h"

#include <cctype>
#include <limits>

#include "identity/frame/IRyxProfileManager.h"
#include "identity/frame/LogTargetDefault.h"
#include "identity/frame/Logger.h"
#include "identity/frame/LoggingCore.h"
#include "identity/frame/RYXZQDDataHelper.h"
#include "identity/frame/RyxCommonLibImpl.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxProfileManager.h"
#include "identity/frame/SessionIdGenerator.h"
#include "identity/net/OZMConnector.h"
#include "identity/platform/DeviceIdentifier.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/RyxExternalConfig.h"
#include "identity/platform/StringUtils.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/storage/FileHandlingUtils.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/storage/RyxuHelper.h"
#include "identity/storage/StorageManager.h"
#include "identity/storage/SyncManager.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

const char* const RyxLogNames::kIdentifier = "RyxSdkLogTarget";
const char* const RyxLogNames::kFilePrefix = "RYXClient";
const char* const RyxLogNames::kFileDefaultPart = "Default";
const char* const RyxLogNames::kFileEnding = ".log";
const char* const RyxLogNames::kLoggerDomain = "TarvoRyx";
const char* const RyxLogNames::kLoggerSubDomain = "RyxSDK";

namespace {

// Process-wide statics that live to the very end of the process: a logging
// core or a detached thread may still reach them during exit.
struct FactoryStatics {
    std::mutex instanceMutex;
    RYXLibFactory* instance = nullptr;
    std::mutex stateMutex;
    std::string state;
    bool shutdownDone = false;
    std::mutex deviceNameMutex;
    std::mutex osUserIdMutex;
};

FactoryStatics& Statics() {
    static FactoryStatics* statics = new FactoryStatics();
    return *statics;
}

// The wait value of the lock switch file: an unsigned decimal number after
// leading blanks, anything after its digits ignored. Text that does not
// start with a number, or a number too large for the value, gives 0.
uint64_t parseWaitValue(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    uint64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

const std::string& RYXLibFactory::kStateConfigured() {
    static const std::string* text = new std::string("RyxStateConfigured");
    return *text;
}
const std::string& RYXLibFactory::kStateRuntimeConfigured() {
    static const std::string* text = new std::string("RyxStateRuntimeConfigured");
    return *text;
}
const std::string& RYXLibFactory::kStateShutdown() {
    static const std::string* text = new std::string("RyxStateShutdown");
    return *text;
}

RYXLibFactory::RYXLibFactory() : mComponentName("RYXLibFactory") {
    // Must not log: the first GetInstance may run inside a log call.
    GetEnableSyncAuthMarkerExists();
}

RYXLibFactory::~RYXLibFactory() {
    if (mActive) SetShutdown();
    try {
        SyncManager::Shutdown();
    } catch (...) {
    }
    try {
        if (mIngestRunning) {
            RyxIngestManager::Shutdown();
            mIngestRunning = false;
        }
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(Logger::mLoggerMutex);
    mLogger.reset();
}

void RYXLibFactory::SetRYXConfigSettings(std::unique_ptr<RYXConfigSettings> settings) {
    mConfigSettings = std::move(settings);
    SetAppState(kStateConfigured(), false);
}

void RYXLibFactory::SetRYXAppRuntimeConfigSettings(std::unique_ptr<AppRuntimeConfig> config) {
    {
        std::lock_guard<std::mutex> lock(mRuntimeConfigMutex);
        mRuntimeConfig = std::move(config);
    }
    SetAppState(kStateRuntimeConfigured(), false);
}

std::optional<AppRuntimeConfig> RYXLibFactory::GetRYXAppRuntimeConfigSettings() const {
    std::lock_guard<std::mutex> lock(mRuntimeConfigMutex);
    if (!mRuntimeConfig) return std::nullopt;
    return *mRuntimeConfig;
}

void RYXLibFactory::SetOperatingMode(std::optional<OperatingMode> mode) {
    std::lock_guard<std::mutex> lock(mOperatingModeMutex);
    mOperatingMode = mode;
}

std::optional<OperatingMode> RYXLibFactory::GetOperatingMode() const {
    std::lock_guard<std::mutex> lock(mOperatingModeMutex);
    return mOperatingMode;
}

std::unique_ptr<ITarvoEndpointConfig> RYXLibFactory::GetTarvoEndpointConfig() const {
    if (!mConfigSettings) return std::make_unique<TarvoEndpointConfig>();
    return std::make_unique<TarvoEndpointConfig>(mConfigSettings->GetEnvironment());
}

std::string RYXLibFactory::GetDeviceName() {
    std::lock_guard<std::mutex> lock(Statics().deviceNameMutex);
    if (mDeviceName.empty()) {
        try {
            std::string name;
            GetOSDeviceName(name);
            mDeviceName = name;
        } catch (...) {
            mDeviceName = kRyxDefaultDeviceName;
        }
    }
    return mDeviceName;
}

std::unique_ptr<UserPrincipalDaoConfig> RYXLibFactory::GetUserPrincipalDaoConfig() const {
    return std::make_unique<UserPrincipalDaoConfig>();
}

std::unique_ptr<UserPrincipalDao> RYXLibFactory::GetUserPrincipalDao() const {
    return std::make_unique<UserPrincipalDao>(GetUserPrincipalDaoConfig());
}

std::unique_ptr<UserProfileDaoConfig> RYXLibFactory::GetUserProfileDaoConfig() const {
    return std::make_unique<UserProfileDaoConfig>();
}

std::unique_ptr<UserProfileDao> RYXLibFactory::GetUserProfileDao() const {
    return std::make_unique<UserProfileDao>(GetUserProfileDaoConfig());
}

std::unique_ptr<UserPrincipalManagerConfig> RYXLibFactory::GetUserPrincipalManagerConfig() const {
    return std::make_unique<UserPrincipalManagerConfig>("RYX_CREATOR_ID", "RYX_GROUP_ID");
}

namespace {

std::mutex gManagerMakerMutex;
RYXLibFactory::UserPrincipalManagerMaker gManagerMaker;

}  // namespace

void RYXLibFactory::SetUserPrincipalManagerMakerForTesting(UserPrincipalManagerMaker maker) {
    std::lock_guard<std::mutex> lock(gManagerMakerMutex);
    gManagerMaker = std::move(maker);
}

std::unique_ptr<UserPrincipalManager> RYXLibFactory::GetUserPrincipalManager() const {
    {
        std::lock_guard<std::mutex> lock(gManagerMakerMutex);
        if (gManagerMaker) return gManagerMaker();
    }
    return std::make_unique<UserPrincipalManager>(GetUserPrincipalManagerConfig());
}

std::string RYXLibFactory::GetIdentifierForOZMInteraction(bool skipStored) {
    std::lock_guard<std::mutex> lock(mIdentifierMutex);
    if (!skipStored) {
        PrincipalMgrOperationStatus status = PrincipalMgrSuccess;
        const std::unique_ptr<UserPrincipalEntity> principal =
            GetUserPrincipalManager()->GetUserPrincipal(status);
        if (status == PrincipalMgrSuccess && principal) {
            mIdentifier = principal->GetIdentifierForOZMInteraction();
            RyxLog(RyxLogDebug, mComponentName.c_str(),
                   "The sign-in identifier comes from the stored user record");
        }
    }
    if (mIdentifier.empty()) {
        if (GetUUID(mIdentifier) != 0 || mIdentifier.empty()) {
            RyxLog(RyxLogFatal, mComponentName.c_str(), "No sign-in identifier could be generated");
        } else {
            RyxLog(RyxLogError, mComponentName.c_str(), "A new sign-in identifier was generated");
        }
    }
    if (!mPreviousIdentifier.empty() && mPreviousIdentifier != mIdentifier) {
        // Neither value: the identifiers leave the process only with sign-in requests.
        static const char* const kChanged = "Sign-in identifier moved";
        RyxLog(RyxLogError, mComponentName.c_str(), "%s", kChanged);
        RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(448), RyxStatusCode(508), "-1", kChanged,
                                           RyxIngestEventTypeFailure, RyxIngestStorageParams(), false);
    }
    mPreviousIdentifier = mIdentifier;
    return mIdentifier;
}

std::string RYXLibFactory::GetDeviceID() {
    std::string id;
    if (DeviceIdentifierManager::GetDeviceIdentifierForMode(DeviceIdentifierModeDevice, id) == 0) {
        std::string text;
        StringUtils::NativeToUTF8(id, text);
        std::lock_guard<std::mutex> lock(mDeviceIdMutex);
        mDeviceId = text;
    }
    std::lock_guard<std::mutex> lock(mDeviceIdMutex);
    return mDeviceId;
}

std::string RYXLibFactory::GetOSUserId(bool /*flag*/) {
    std::lock_guard<std::mutex> lock(Statics().osUserIdMutex);
    if (mOSUserId.empty()) {
        std::string id;
        if (GetOSUserIdentifier(id) == 0) StringUtils::NativeToUTF8(id, mOSUserId);
    }
    return mOSUserId;
}

std::string RYXLibFactory::GetPlatformID(long long& status, std::string& error) {
    status = 0;
    error.clear();
    std::string id;
    if (GetPlatformDeviceID(id, status, error) == 0) {
        std::string text;
        StringUtils::NativeToUTF8(id, text);
        std::lock_guard<std::mutex> lock(mDeviceIdMutex);
        mPlatformId = text;
    }
    std::lock_guard<std::mutex> lock(mDeviceIdMutex);
    return mPlatformId;
}

bool RYXLibFactory::GetIsVirtualEnvironment() {
    std::lock_guard<std::mutex> lock(mVirtualEnvironmentMutex);
    if (mVirtualEnvironmentUnread) {
        bool isVirtual = false;
        if (IsVirtualEnvironment(isVirtual) == 0) {
            mVirtualEnvironment = isVirtual;
            mVirtualEnvironmentUnread = false;
        }
    }
    return mVirtualEnvironment;
}

bool RYXLibFactory::GetEnableVDIMarkerExists() {
    std::lock_guard<std::mutex> lock(mVDIMutex);
    if (mVDIMarkerUnread) {
        bool exists = false;
        if (EnableVDIMarkerExists(exists) == 0) {
            mVDIMarker = exists;
            mVDIMarkerUnread = false;
        }
    }
    return mVDIMarker;
}

bool RYXLibFactory::GetEnableSyncAuthMarkerExists() {
    std::lock_guard<std::mutex> lock(mSyncAuthMutex);
    if (mSyncAuthMarkerUnread) {
        bool enabled = false;
        if (EnableSyncAuthMarkerExists(enabled) == 0) mSyncAuthMarker = enabled;
        mSyncAuthMarkerUnread = false;
    }
    return mSyncAuthMarker;
}

bool RYXLibFactory::GetIsKcOpsSyncroEnabled() {
    std::lock_guard<std::mutex> lock(mKcOpsSyncroMutex);
    if (!mKcOpsSyncroUnread) return mKcOpsSyncroEnabled;
    mKcOpsSyncroUnread = false;
    mKcOpsSyncroEnabled = false;
    std::string folder;
    if (GetOperatingConfigPath(folder) != 0) return false;
    const std::string path = folder + "/" + kKcOpsSyncroFileName;
    if (FileExistsAtPath(path) == 0) {
        mKcOpsSyncroEnabled = true;
        std::string content;
        if (FileHandlingUtils::ReadContentOfFile(path, content) && !content.empty()) {
            mKcOpsSyncroWait = parseWaitValue(content);
        }
        RyxLog(RyxLogInfo, mComponentName.c_str(), "Keychain operation lock wait value: %llu",
               static_cast<unsigned long long>(mKcOpsSyncroWait));
    }
    return mKcOpsSyncroEnabled;
}

uint64_t RYXLibFactory::GetKcOpsSyncroLockWaitTime() {
    std::lock_guard<std::mutex> lock(mKcOpsSyncroMutex);
    return mKcOpsSyncroWait;
}

void RYXLibFactory::StartIngest(OperatingMode mode) {
    RyxIngestManager::StartIngest(mode);
    mIngestRunning = true;
}

void RYXLibFactory::ShutdownIngest() {
    RyxIngestManager::Shutdown();
    mIngestRunning = false;
}

void RYXLibFactory::UpdateRyxIngestConfig(OperatingMode mode) {
    RyxIngestConfig::GetInstance()->UpdateRyxIngestConfig(mode);
}

void RYXLibFactory::UpdateRyxIngestConfig(const APIStatusResult<GetRyxProfileResult>& result) {
    RyxIngestConfig::GetInstance()->UpdateRyxIngestConfig(result);
}

std::shared_ptr<RYXZQDDataHelper> RYXLibFactory::GetZQDHelperInstance() {
    try {
        {
            FactoryStatics& s = Statics();
            std::lock_guard<std::mutex> lock(s.stateMutex);
            if (s.state == kStateShutdown()) return nullptr;
        }
        return GetInstance()->GetZQDHelperInstanceInternal();
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<RYXZQDDataHelper> RYXLibFactory::GetZQDHelperInstanceInternal() {
    std::call_once(mZQDHelperOnce, [this] { mZQDHelper = std::make_shared<RYXZQDDataHelper>(); });
    return mZQDHelper;
}

RYXLibFactory* RYXLibFactory::GetInstance() {
    FactoryStatics& s = Statics();
    std::lock_guard<std::mutex> lock(s.instanceMutex);
    if (!s.instance) s.instance = new RYXLibFactory();
    return s.instance;
}

void RYXLibFactory::SetAppState(const std::string& state, bool force) {
    FactoryStatics& s = Statics();
    std::lock_guard<std::mutex> lock(s.stateMutex);
    if (force || s.state != kStateShutdown()) s.state = state;
}

std::string RYXLibFactory::GetAppState() {
    FactoryStatics& s = Statics();
    std::lock_guard<std::mutex> lock(s.stateMutex);
    return s.state;
}

void RYXLibFactory::SetShutdown() {
    FactoryStatics& s = Statics();
    {
        std::lock_guard<std::mutex> lock(s.stateMutex);
        if (s.shutdownDone) return;
        s.shutdownDone = true;
    }
    SetAppState(kStateShutdown(), false);
}

std::shared_ptr<Logger> RYXLibFactory::GetLoggerInstance(const std::string& component,
                                                         const std::string& domain,
                                                         const std::string& subDomain) {
    try {
        FactoryStatics& s = Statics();
        std::lock_guard<std::mutex> lock(s.stateMutex);
        if (s.state == kStateShutdown()) return nullptr;
        return GetInstance()->GetLoggerInstanceInternal(component, domain, subDomain);
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<Logger> RYXLibFactory::GetLoggerInstanceInternal(const std::string& component,
                                                                 const std::string& domain,
                                                                 const std::string& subDomain) {
    if (!mLogger) {
        std::unique_ptr<LogTargetDefault> target(new LogTargetDefault(RyxLogNames::kIdentifier));
        target->setLogLevel(LOG_LEVEL_INFO, domain);
        std::string name = RyxLogNames::kFilePrefix;
        name += (domain.empty() && subDomain.empty()) ? std::string(RyxLogNames::kFileDefaultPart)
                                                      : domain + subDomain;
        name += RyxLogNames::kFileEnding;
        target->setLogFile(name, "");
        // A target that cannot be opened is not registered: its lines are dropped.
        if (LoggingCore::getInstance()->registerTarget(target.get())) target.release();
        auto logger = std::make_shared<Logger>(RyxLogNames::kIdentifier);
        logger->setSessionId(GetSessionIdGenerator()->GetSessionId().c_str());
        logger->setDomain(RyxLogNames::kLoggerDomain);
        logger->setSubDomain(RyxLogNames::kLoggerSubDomain);
        mLogger = std::move(logger);
    }
    mLogger->setComponent(component.c_str());
    return mLogger;
}

SessionIdGenerator* RYXLibFactory::GetSessionIdGenerator() { return SessionIdGenerator::GetInstance(); }

std::shared_ptr<RyxuHelper> RYXLibFactory::GetRyxuHelperInstance() {
    RYXLibFactory* factory = GetInstance();
    const RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr;
    if (!settings) return nullptr;
    return RyxuHelper::GetInstance(settings->GetRYXAppId() + settings->GetAppVersion());
}

InMemoryStorage* RYXLibFactory::GetInMemoryStore() { return InMemoryStorage::GetInstance(); }

std::shared_ptr<IRyxProfileManager> RYXLibFactory::GetProfileManager() {
    RYXLibFactory* factory = GetInstance();
    {
        std::lock_guard<std::mutex> lock(factory->mProfileManagerMutex);
        if (factory->mProfileManagerSet) return factory->mProfileManager;
    }
    if (!factory->GetRYXConfigSettings()) return nullptr;
    // The process-wide manager is never destroyed: the pointer owns nothing.
    return std::shared_ptr<IRyxProfileManager>(std::shared_ptr<void>(), RyxProfileManager::GetInstance());
}

void RYXLibFactory::SetProfileManager(std::shared_ptr<IRyxProfileManager> manager) {
    RYXLibFactory* factory = GetInstance();
    std::lock_guard<std::mutex> lock(factory->mProfileManagerMutex);
    factory->mProfileManager = std::move(manager);
    factory->mProfileManagerSet = true;
}

std::unique_ptr<StorageManager> RYXLibFactory::GetStorageManagerObject(OperatingMode mode) {
    RYXLibFactory* factory = GetInstance();
    const DataStorageExecutionMode executionMode = factory && factory->GetEnableVDIMarkerExists()
                                                       ? DataStorageExecutionModeVirtualDesktop
                                                       : DataStorageExecutionModeNormal;
    return StorageManager::GetInstance(executionMode, mode);
}

std::unique_ptr<OZMConnectorConfig> RYXLibFactory::GetOZMConnectorConfig(const std::string& clientScope,
                                                                         const std::string& clientId,
                                                                         const std::string& clientSecret) {
    RYXLibFactory* factory = GetInstance();
    const RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr;
    if (!settings) return nullptr;
    return std::make_unique<OZMConnectorConfig>(clientId.empty() ? settings->GetOZMClientId() : clientId,
                                                clientSecret.empty() ? settings->GetOZMClientSecret() : clientSecret,
                                                clientScope.empty() ? settings->GetOZMClientScope() : clientScope,
                                                settings->GetOZMRootUrl());
}

std::unique_ptr<OZMConnector> RYXLibFactory::GetOZMConnectorObj(const std::string& clientScope,
                                                                const std::string& clientId,
                                                                const std::string& clientSecret) {
    std::unique_ptr<OZMConnectorConfig> config = GetOZMConnectorConfig(clientScope, clientId, clientSecret);
    if (!config) return nullptr;
    return std::make_unique<OZMConnector>(std::move(config));
}

RyxCommonLibImpl* RYXLibFactory::GetRyxCommonLibImpl() { return RyxCommonLibImpl::GetInstance(); }

void RYXLibFactory::StartFSSyncService() { SyncManager::Start(); }

void RYXLibFactory::ShutdownFSSyncService() { SyncManager::Shutdown(); }

bool RYXLibFactory::ResetState() {
    FactoryStatics& s = Statics();
    RYXLibFactory* old = nullptr;
    // Without a factory a reset changes nothing.
    {
        std::lock_guard<std::mutex> lock(s.instanceMutex);
        if (!s.instance) return false;
    }
    // While the factory still logs: the thread's last lines go to its log.
    SyncManager::Shutdown();
    // The manager outlives the factory; its former user's profile must not.
    RyxProfileManager::GetInstance()->ClearCachedProfile();
    {
        std::lock_guard<std::mutex> lock(s.instanceMutex);
        if (!s.instance) return false;
        old = s.instance;
        old->mActive = false;
        s.instance = nullptr;
    }
    // Process-wide, so emptied whether or not settings would give a client;
    // outside the instance lock, as the caches' users log under their mutexes.
    OZMConnector::CleanAllCachedMaps();
    delete old;
    SessionIdGenerator::ReInit();
    RyxuHelper::ReInit();
    StorageManager::ReInit();
    InMemoryStorage::GetInstance()->ReInit();
    DeviceIdentifierManager::PruneCache();
    SetAppState(kStateRuntimeConfigured(), true);
    std::lock_guard<std::mutex> lock(s.stateMutex);
    s.shutdownDone = false;
    return true;
}

}  // namespace tarvo::ryx::internal

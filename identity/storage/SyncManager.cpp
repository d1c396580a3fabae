#include "identity/storage/SyncManager.h"

#include <cstring>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/ThreadWrapper.h"
#include "identity/storage/BinaryLock.h"
#include "identity/storage/DataStorage.h"
#include "identity/storage/DataStorageFs.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kPeriod(900);
constexpr int kCycleModulus = 2147483647;
// The error code of a sync event without an OS error.
const char* const kDefaultErrorCode = "SY";

const char* const kUserDT = "User DT";
const char* const kUserOSInfo = "User OS Info";

long long MicrosSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

bool Done(SecureStorageStatus status) {
    return status == SecureStorageSuccess || status == SecureStorageItemNotFound;
}

std::unique_ptr<DataStorage> Router() {
    return DataStorage::GetInstance(DataStorageExecutionModeNormal, EncryptionEntropyBlob{});
}

}  // namespace

const char* const SyncManager::kComponentName = "SyncManager";
std::shared_ptr<SyncManager> SyncManager::sInstance;
std::mutex SyncManager::sInstanceMutex;
std::atomic<bool> SyncManager::sInstanceInitialized{false};

// At process exit a thread still running is joined without logging: the
// logger may already be gone.
struct SyncManagerExitGuard {
    ~SyncManagerExitGuard() {
        std::lock_guard<std::mutex> lock(SyncManager::sInstanceMutex);
        if (SyncManager::sInstance) SyncManager::sInstance->mQuiet = true;
    }
};
static SyncManagerExitGuard sExitGuard;

SyncManager::SyncManager() : mRandomEngine(mRandomSource()) { sInstanceInitialized = true; }

SyncManager::~SyncManager() {
    sInstanceInitialized = false;
    Stop();
}

void SyncManager::Stop() {
    std::lock_guard<std::mutex> service(mServiceMutex);
    if (!mRunning) return;
    mRunning = false;
    {
        // Under the tasks mutex, so that a thread about to wait cannot miss it.
        std::lock_guard<std::mutex> tasks(mTasksMutex);
        mStop = true;
        mWakeUp.notify_all();
        mIdle.notify_all();
    }
    if (mThread.valid()) mThread.wait();
}

SyncManager* SyncManager::GetInstance() {
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    if (!sInstance) sInstance.reset(new SyncManager());
    return sInstance.get();
}

std::shared_ptr<SyncManager> SyncManager::Current() {
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    return sInstance;
}

void SyncManager::Start() {
    std::shared_ptr<SyncManager> self;
    {
        std::lock_guard<std::mutex> lock(sInstanceMutex);
        if (!sInstance) sInstance.reset(new SyncManager());
        self = sInstance;
    }
    self->StartImpl();
}

void SyncManager::Shutdown() {
    std::shared_ptr<SyncManager> old;
    {
        std::lock_guard<std::mutex> lock(sInstanceMutex);
        old.swap(sInstance);
    }
    if (!old) return;
    sInstanceInitialized = false;
    old->Stop();
    old.reset();
    RyxLog(RyxLogInfo, kComponentName, "Sync service shut down");
}

bool SyncManager::IsSyncServiceReady() {
    if (!sInstanceInitialized) return false;
    const std::shared_ptr<SyncManager> self = Current();
    if (!self) return false;
    std::lock_guard<std::mutex> lock(self->mServiceMutex);
    return self->mRunning;
}

void SyncManager::PostSyncTask(const std::string& key, const std::string& service) {
    if (!IsSyncServiceReady()) return;
    if (const std::shared_ptr<SyncManager> self = Current()) self->PostSyncTaskImpl(key, service);
}

void SyncManager::PostSyncTaskForUserDT() {
    if (!IsSyncServiceReady() || !BothStoresInUse()) return;
    if (const std::shared_ptr<SyncManager> self = Current()) {
        self->PostSyncTaskImpl(kUserDT, "");
        self->PostSyncTaskImpl(kUserOSInfo, "");
    }
}

bool SyncManager::IsFsInSync(const std::string& service, const std::string& key) {
    if (!IsSyncServiceReady()) return false;
    const std::shared_ptr<SyncManager> self = Current();
    return self && self->IsFsInSyncImpl(service, key);
}

bool SyncManager::WaitUntilIdle(std::chrono::milliseconds timeout) {
    if (!IsSyncServiceReady()) return false;
    const std::shared_ptr<SyncManager> self = Current();
    if (!self) return false;
    std::unique_lock<std::mutex> tasks(self->mTasksMutex);
    return self->mIdle.wait_for(tasks, timeout, [&] {
        if (self->mStop) return true;
        if (self->mSyncInProgress) return false;
        for (const auto& entry : self->mPending) {
            if (entry.second) return false;
        }
        return true;
    }) && !self->mStop;
}

bool SyncManager::BothStoresInUse() {
    DataStorageFs* fs = DataStorageFs::GetInstance();
    return fs->IsFeatureSupported() && fs->IsLegacyStorageSupported();
}

void SyncManager::StartImpl() {
    if (!StartSyncService()) return;
    InitializeDefaultKeys();
    PostDefaultSyncTasks(false);
}

bool SyncManager::StartSyncService() {
    DataStorageFs* fs = DataStorageFs::GetInstance();
    if (!fs->IsFeatureSupported()) {
        RyxLog(RyxLogInfo, kComponentName, "File store off: no sync service");
        return false;
    }
    if (!fs->IsLegacyStorageSupported()) {
        RyxLog(RyxLogInfo, kComponentName, "Keychain not in use beside the file store: no sync service");
        return false;
    }
    std::lock_guard<std::mutex> lock(mServiceMutex);
    if (mRunning) {
        RyxLog(RyxLogInfo, kComponentName, "Sync service already running");
        return true;
    }
    mStop = false;
    mThread = threading::ThreadWrapper::RunAsync([this] { RecurringSync(); }, "RecurringSync");
    if (!mThread.valid()) {
        RyxLog(RyxLogError, kComponentName, "The sync thread cannot be started");
        return false;
    }
    mRunning = true;
    RyxLog(RyxLogInfo, kComponentName, "Sync service started");
    return true;
}

void SyncManager::InitializeDefaultKeys() {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr;
    std::lock_guard<std::mutex> lock(mTasksMutex);
    if (settings) mEnvironment = settings->GetEnvironment();
    const bool production = mEnvironment == TarvoEnvironmentProduction;
    const std::pair<const char*, std::string> keys[] = {
        {kUserDT, production ? "Tarvo User Info" : "Tarvo User Info (STG)"},
        {kUserOSInfo, "Tarvo User OS Info"},
        {"Username", "Tarvo Proxy Username"},
        {"Password", "Tarvo Proxy Password"},
        {"User Profile", production ? "Tarvo Profile Info" : "Tarvo Profile Info (STG)"},
    };
    for (const auto& [key, service] : keys) {
        mServiceNames[key] = service;
        mDefaultKeys.push_back(key);
    }
}

void SyncManager::WakeThread() {
    ++mWakeUps;
    mWakeUp.notify_one();
}

void SyncManager::PostDefaultSyncTasks(bool fromSyncThread) {
    if (!BothStoresInUse()) return;
    {
        std::unique_lock<std::mutex> lock(mTasksMutex, std::defer_lock);
        // The thread already holds the tasks mutex when it re-queues.
        if (!fromSyncThread) lock.lock();
        for (const std::string& key : mDefaultKeys) {
            if (mServiceNames[key].empty()) continue;
            mPending[key] = true;
            mInSync[key] = false;
        }
        if (!fromSyncThread) WakeThread();
    }
}

void SyncManager::PostSyncTaskImpl(const std::string& key, const std::string& service) {
    if (!BothStoresInUse()) return;
    std::lock_guard<std::mutex> lock(mTasksMutex);
    if (!service.empty()) mServiceNames[key] = service;
    if (mPending[key]) {
        RyxLog(RyxLogDebug, kComponentName, "Sync of %s already pending", key.c_str());
        return;
    }
    mPending[key] = true;
    mInSync[key] = false;
    WakeThread();
    RyxLog(RyxLogDebug, kComponentName, "Sync of %s posted", key.c_str());
}

bool SyncManager::IsFsInSyncImpl(const std::string& service, const std::string& key) {
    std::lock_guard<std::mutex> lock(mTasksMutex);
    auto it = mInSync.find(key);
    if (it == mInSync.end() || !it->second) return false;
    SyncAction action = SyncActionNone;
    it->second = SyncCheck(service, key, action) == SecureStorageSuccess && action == SyncActionNone;
    return it->second;
}

SecureStorageStatus SyncManager::SyncCheck(const std::string& service, const std::string& key, SyncAction& action) {
    Copies copies;
    return CompareCopies(service, key, action, copies);
}

SecureStorageStatus SyncManager::CompareCopies(const std::string& service, const std::string& key,
                                               SyncAction& action, Copies& copies) {
    action = SyncActionNone;
    const Clock::time_point start = Clock::now();
    long long error = 0;
    SecureStorageStatus result = SecureStorageNotPerformed;
    std::unique_ptr<DataStorage> router = Router();
    if (router) {
        long long osStatus = 0;
        result = router->GetLastModifiedTime(service, key, copies.keychainTime, osStatus);
        copies.inKeychain = result == SecureStorageSuccess;
        if (Done(result)) {
            result = DataStorageFs::GetInstance()->GetLastModifiedTime(service, key, copies.fileStoreTime, error);
            copies.inFileStore = result == SecureStorageSuccess;
            if (Done(result)) {
                result = SecureStorageSuccess;
                if (copies.inKeychain && (!copies.inFileStore || copies.fileStoreTime < copies.keychainTime)) {
                    action = SyncActionCopy;
                } else if (!copies.inKeychain && copies.inFileStore) {
                    action = SyncActionRemove;
                }
            }
        }
    }
    if (result != SecureStorageSuccess) {
        RyxLog(RyxLogError, kComponentName, "Sync check of %s failed: %d", key.c_str(), result);
    }
    RyxLog(RyxLogDebug, kComponentName, "Sync check: result %d, action %d", result, action);
    RyxLog(RyxLogDebug, kComponentName, "Sync check of %s took %lld us", key.c_str(), MicrosSince(start));
    SubmitSyncStorageEvent(key, result, RyxIngestStorageOpCompare, error, "");
    return result;
}

bool SyncManager::CopyNeedsRewrite(const std::string& service, const std::string& key, const Copies& copies) {
    if (!copies.inKeychain || !copies.inFileStore) return false;
    std::unique_ptr<DataStorage> router = Router();
    if (!router) return false;
    std::string copy;
    if (router->GetFromStorage(DataStorage::StorageModeUser, service, key, copy, nullptr,
                               RyxStorageLocationFileStore) != SecureStorageSuccess) {
        return true;
    }
    if (copies.fileStoreTime != copies.keychainTime) return false;
    std::string master;
    return router->GetFromStorage(DataStorage::StorageModeUser, service, key, master, nullptr,
                                  RyxStorageLocationKeychain) == SecureStorageSuccess &&
           master != copy;
}

SecureStorageStatus SyncManager::SyncRunnable(const std::string& service, const std::string& key) {
    const Clock::time_point start = Clock::now();
    SecureStorageStatus result = SecureStorageNotPerformed;
    std::string detail;
    long long error = 0;
    SyncAction action = SyncActionNone;
    BinaryLock lock;
    const std::string lockPath = DataStorageFs::GetInstance()->GetSyncLockFilePath(service);
    if (lockPath.empty() || !lock.create(lockPath, error)) {
        result = SecureStorageLockTimeout;
        detail = "SyncLock";
    } else {
        Copies copies;
        result = CompareCopies(service, key, action, copies);
        std::unique_ptr<DataStorage> router;
        if (result != SecureStorageSuccess) {
            detail = "SyncCheck";
        } else if (!(router = Router())) {
            detail = "Action:" + std::to_string(action) + "|NoRouter";
            result = SecureStorageNotPerformed;
        } else {
            if (action == SyncActionNone && CopyNeedsRewrite(service, key, copies)) action = SyncActionCopy;
            detail = "Action:" + std::to_string(action);
            if (action == SyncActionNone) {
                result = SecureStorageItemNotFound;
            } else if (action == SyncActionCopy) {
                std::string value;
                const SecureStorageStatus read = router->GetFromStorage(DataStorage::StorageModeUser, service, key,
                                                                        value, nullptr, RyxStorageLocationKeychain);
                if (read == SecureStorageItemNotFound) {
                    RyxLog(RyxLogDebug, kComponentName, "Keychain item %s went away before its copy", key.c_str());
                    result = SecureStorageSuccess;
                } else if (read == SecureStorageSuccess) {
                    result = router->SaveToStorage(DataStorage::StorageModeUser, service, key, value, nullptr,
                                                   RyxStorageLocationFileStore, true);
                    RyxLog(RyxLogDebug, kComponentName, "Copy of %s: %d", key.c_str(), result);
                    if (result != SecureStorageSuccess) detail += "|CopyFailed";
                } else {
                    result = read;
                    RyxLog(RyxLogError, kComponentName, "Keychain read of %s failed: %d", key.c_str(), read);
                    detail += "|KeychainReadFailed";
                }
            } else {
                result = router->DeleteFromStorage(DataStorage::StorageModeUser, service, key, true,
                                                   RyxStorageLocationFileStore);
                if (!Done(result)) detail += "|RemoveFailed";
                if (key == kUserDT && result == SecureStorageSuccess) {
                    std::string osService;
                    {
                        std::lock_guard<std::mutex> tasks(mTasksMutex);
                        osService = mServiceNames[kUserOSInfo];
                    }
                    DataStorageFs::GetInstance()->DeleteItemFromFsStorage(osService, kUserOSInfo);
                }
                RyxLog(RyxLogInfo, kComponentName, "Removal of the copy of %s: %d", key.c_str(), result);
                if (result == SecureStorageSuccess) result = SecureStorageItemNotFound;
            }
        }
        lock.release();
    }
    RyxLog(RyxLogInfo, kComponentName, "Sync of %s: result %d, action %d", key.c_str(), result, action);
    SubmitSyncStorageEvent(key, result, RyxIngestStorageOpSync, error, detail);
    RyxLog(RyxLogDebug, kComponentName, "Sync of %s took %lld us", key.c_str(), MicrosSince(start));
    return result;
}

void SyncManager::SubmitSyncStorageEvent(const std::string& key, SecureStorageStatus result, int op,
                                         long long error, const std::string& detail) {
    if (Done(result)) return;
    std::string code = kDefaultErrorCode;
    std::string text = SecureStorageStatusToString(result);
    if (!detail.empty()) text += "|" + detail;
    if (error != 0) {
        code = std::to_string(error);
        const char* reason = std::strerror(static_cast<int>(error));
        text += std::string("|OSError:") + (reason ? reason : "");
    }
    RyxIngestStorageEvent::SubmitEvent(key, RyxIngestStorageOp(op), code, true, text,
                                       RyxIngestStorageParams(RyxStorageLocationFileStore), false);
}

void SyncManager::RecurringSync() {
    mNextDue = Clock::now() + kPeriod;
    auto log = [this](RyxLogLevel level, const char* text) {
        if (!mQuiet) RyxLog(level, kComponentName, "%s", text);
    };
    if (mStop) {
        log(RyxLogInfo, "Sync thread stopped");
        return;
    }
    int cycle = 0;
    for (;;) {
        if (Clock::now() >= mNextDue) {
            mNextDue = Clock::now() + kPeriod;
            cycle = (cycle + 1) % kCycleModulus;
            if (!mQuiet) RyxLog(RyxLogDebug, kComponentName, "Sync cycle %d", cycle);
            std::lock_guard<std::mutex> tasks(mTasksMutex);
            PostDefaultSyncTasks(true);
        }
        DataStorageFs* fs = DataStorageFs::GetInstance();
        fs->SetFsFlags();
        if (!fs->IsFeatureSupported() || !fs->IsLegacyStorageSupported()) {
            log(RyxLogInfo, "File store no longer in step with the keychain: the sync thread ends");
            mStop = true;
        }
        std::unique_lock<std::mutex> tasks(mTasksMutex);
        for (bool again = true; again && !mStop;) {
            again = false;
            for (auto it = mPending.begin(); it != mPending.end() && !mStop; ++it) {
                if (!it->second) continue;
                const std::string key = it->first;
                const std::string service = mServiceNames[key];
                it->second = false;
                mSyncInProgress = true;
                if (!mQuiet) RyxLog(RyxLogInfo, kComponentName, "Syncing %s", key.c_str());
                tasks.unlock();
                const SecureStorageStatus result = SyncRunnable(service, key);
                tasks.lock();
                mSyncInProgress = false;
                // The map may have grown meanwhile; look the key up again.
                it = mPending.find(key);
                if (Done(result) && !it->second) mInSync[key] = true;
                again = true;
            }
        }
        mIdle.notify_all();
        if (!mStop && Clock::now() < mNextDue) {
            const auto until = mNextDue + std::chrono::milliseconds(mJitter(mRandomEngine));
            mWakeUp.wait_until(tasks, until, [this] {
                if (mStop) return true;
                for (const auto& entry : mPending) {
                    if (entry.second) return true;
                }
                return false;
            });
        }
        tasks.unlock();
        if (mStop) {
            log(RyxLogInfo, "Sync thread stopped");
            return;
        }
    }
}

}  // namespace tarvo::ryx::internal

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "identity/frame/TarvoEndpointConfig.h"
#include "identity/storage/SecureStorageStatus.h"

namespace tarvo::ryx::internal {

// Keeps the file store's copies in step with the keychain while both
// stores are in use. One "RecurringSync" thread takes posted keys, copies a
// keychain value that is missing or older in the file store, and removes
// a copy whose keychain item is gone; the default keys are queued at start
// and every 900 s plus 1 to 10000 ms of jitter. The router reads an item
// from the file store only while IsFsInSync says so.
class SyncManager {
public:
    enum SyncAction : int { SyncActionNone = 0, SyncActionCopy = 1, SyncActionRemove = 2 };

    static SyncManager* GetInstance();
    static void Start();
    // Stops and joins the thread and destroys the instance.
    static void Shutdown();
    static bool IsSyncServiceReady();
    static void PostSyncTask(const std::string& key, const std::string& service);
    static void PostSyncTaskForUserDT();
    static bool IsFsInSync(const std::string& service, const std::string& key);

    void StartImpl();
    bool StartSyncService();
    void InitializeDefaultKeys();
    void PostDefaultSyncTasks(bool fromSyncThread);
    void PostSyncTaskImpl(const std::string& key, const std::string& service);
    bool IsFsInSyncImpl(const std::string& service, const std::string& key);
    SecureStorageStatus SyncCheck(const std::string& service, const std::string& key, SyncAction& action);
    SecureStorageStatus SyncRunnable(const std::string& service, const std::string& key);
    void RecurringSync();

    // Waits until no key is pending and no sync is in progress; false when
    // the service is not running or the time ran out first.
    static bool WaitUntilIdle(std::chrono::milliseconds timeout);
    // How often a posted task has woken the thread.
    unsigned long GetWakeUpCount() const { return mWakeUps.load(); }

    ~SyncManager();
    SyncManager(const SyncManager&) = delete;
    SyncManager& operator=(const SyncManager&) = delete;

private:
    SyncManager();

    // What the time queries of one check found.
    struct Copies {
        bool inKeychain = false;
        bool inFileStore = false;
        std::chrono::microseconds keychainTime{0};
        std::chrono::microseconds fileStoreTime{0};
    };
    SecureStorageStatus CompareCopies(const std::string& service, const std::string& key, SyncAction& action,
                                      Copies& copies);
    // A copy the check counts as current that must still be rewritten:
    // it cannot be read, or it was made in the keychain item's second and
    // holds another value.
    bool CopyNeedsRewrite(const std::string& service, const std::string& key, const Copies& copies);
    void Stop();
    void WakeThread();
    static bool BothStoresInUse();
    static void SubmitSyncStorageEvent(const std::string& key, SecureStorageStatus result, int op, long long error,
                                       const std::string& detail);

    std::random_device mRandomSource;
    std::mt19937 mRandomEngine;
    std::uniform_int_distribution<int> mJitter{1, 10000};
    std::chrono::steady_clock::time_point mNextDue;
    std::mutex mServiceMutex;
    std::mutex mTasksMutex;
    std::map<std::string, bool> mPending;
    std::map<std::string, bool> mInSync;
    std::map<std::string, std::string> mServiceNames;
    std::vector<std::string> mDefaultKeys;
    TarvoEnvironment mEnvironment = TarvoEnvironmentProduction;
    std::condition_variable mWakeUp;
    std::condition_variable mIdle;
    bool mSyncInProgress = false;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mQuiet{false};
    std::atomic<unsigned long> mWakeUps{0};
    std::future<void> mThread;

    static const char* const kComponentName;
    // The instance when there is one; never creates it. Callers keep it
    // alive across their call, so a Shutdown meanwhile cannot free it.
    static std::shared_ptr<SyncManager> Current();

    static std::shared_ptr<SyncManager> sInstance;
    static std::mutex sInstanceMutex;
    static std::atomic<bool> sInstanceInitialized;
    friend struct SyncManagerExitGuard;
};

}  // namespace tarvo::ryx::internal

/*
 * Exercises the keychain, the file store, the sync thread that copies from the first to the
 * second, the route through a helper process and the StorageManager front end, all inside a
 * scratch home. These parts are process-wide singletons, so the base fixture resets them before
 * and after a test. A typical test saves through the router, waits for the sync thread, then reads
 * one store directly or compares keychain call counts and folder listings to show which path was
 * taken. Tests that need the thread call startSync first; without it a save writes both stores
 * itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/platform/OSUtils.h"
#include "identity/storage/DataStorage.h"
#include "identity/storage/DataStorageFs.h"
#include "identity/storage/RyxuHelper.h"
#include "identity/storage/StorageManager.h"
#include "identity/storage/SyncManager.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"
#include "identity/telemetry/ServerConfiguredControlProfile.h"
#include "platform/Keychain.h"

namespace {

using namespace tarvo::ryx;
using namespace tarvo::ryx::internal;
namespace fs = std::filesystem;
namespace kc = platform::keychain;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Service name and key of the user record under production settings. The file store names its file
// after the service, so the first string is also a file name inside folder().
const char* const kRecordService = "Tarvo User Info";
const char* const kRecordKey = "User DT";

// A scratch home and root, the key in a key file, fresh stores and no sync
// service or routing left over from another test.
class StorageRoadTest : public sdktest::SdkStorageTest {
protected:
    // The environment is changed in the initialiser list, ahead of the resets in the body, so
    // stores created afterwards see the scratch root and no session bus.
    StorageRoadTest() : rootEnv_("TRV_ROOT", root_.path()), noBus_("DBUS_SESSION_BUS_ADDRESS") {
        kc::ResetForTesting();
        DataStorageFs::ResetInstance();
        RyxuHelper::ReInit();
        StorageManager::ReInit();
    }
    // The sync thread is stopped first because it works on the stores that are reset further down.
    // Mask 0 takes the helper route off again, since the profile singleton outlives the test.
    ~StorageRoadTest() override {
        SyncManager::Shutdown();
        ServerConfiguredControlProfile::GetInstance()->SetKeychainRouteToRYXU(0);
        RyxuHelper::ReInit();
        StorageManager::ReInit();
        DataStorageFs::ResetInstance();
        kc::ResetForTesting();
    }

    std::string folder() const { return home_.path() + "/Library/Group Containers/" + kRyxApplicationGroupId + "/"; }
    // Callers own the router they get and may use a new one per call: an item saved through one is
    // found through the next, because the stores behind them are shared.
    static std::unique_ptr<DataStorage> router() { return DataStorage::GetInstance(DataStorageExecutionModeNormal, {}); }
    // The store's folder as `ls -A` shows it.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        // An absent folder gives an empty set; directory_iterator would throw on it. Two equal
        // sets, taken before and after an operation, show that no file was added or removed, but
        // say nothing about contents.
        if (fs::exists(folder())) {
            for (const auto& entry : fs::directory_iterator(folder())) names.insert(entry.path().filename().string());
        }
        return names;
    }
    // The file store as a new process would see it, with marker files put first.
    void putMarker(const std::string& name) const {
        fs::create_directories(folder());
        // The content stays empty because the tests depend on the marker's presence, not on what
        // it holds.
        lftest::WriteFile(folder() + name, "");
        DataStorageFs::ResetInstance();
    }
    // The last wait lets the thread finish its first pass over the default keys, so call counts
    // and files examined later are not disturbed by it. A failed ASSERT leaves this helper only;
    // the calling test carries on.
    void startSync() {
        SyncManager::Start();
        ASSERT_TRUE(SyncManager::IsSyncServiceReady());
        ASSERT_TRUE(SyncManager::WaitUntilIdle(milliseconds(2000)));
    }
    // Being idle does not prove that an item was copied, so the result of WaitUntilIdle is ignored
    // and IsFsInSync decides. The idle wait paces the loop, and as the deadline is tested between
    // rounds, the last round may run about 200 ms past the two seconds.
    static bool waitInSync(const std::string& service, const std::string& key) {
        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < milliseconds(2000)) {
            SyncManager::WaitUntilIdle(milliseconds(200));
            if (SyncManager::IsFsInSync(service, key)) return true;
        }
        return false;
    }
    // Asks the keychain methods of the router directly, with no file store in between, so a test
    // can tell which store holds a value.
    static SecureStorageStatus kcGet(const std::string& service, const std::string& key, std::string& value) {
        return router()->GetItemFromKcStorage(DataStorage::StorageModeUser, service, key, value, nullptr, nullptr,
                                              false);
    }
    // Writes the keychain alone and posts no sync task. An item saved this way gets no file copy
    // until a test posts its key, unless it is a default key that the thread's first pass picks
    // up.
    static SecureStorageStatus kcSave(const std::string& service, const std::string& key, const std::string& value) {
        return router()->SaveItemToKcStorage(DataStorage::StorageModeUser, service, key, value, nullptr, false);
    }
    static SecureStorageStatus fsGet(const std::string& service, const std::string& key, std::string& value) {
        return DataStorageFs::GetInstance()->GetItemFromFsStorage(service, key, value, nullptr);
    }
    std::vector<RyxIngestCall> callsWith(const std::string& kind, size_t index, const std::string& text) const {
        std::vector<RyxIngestCall> out;
        for (const RyxIngestCall& call : calls_) {
            // The size is tested before the element is read, so a call with too few arguments is
            // skipped and not read out of range. Matches are copied, which keeps a result usable
            // after calls_ is cleared.
            if (call.kind == kind && call.arguments.size() > index && call.arguments[index] == text) out.push_back(call);
        }
        return out;
    }

    // The declaration order matters: rootEnv_ takes its path from root_, and as members are
    // destroyed in reverse, the variable is restored before the directory goes away.
    lftest::ScratchDir root_;
    lftest::ScopedEnv rootEnv_;
    lftest::ScopedUnsetEnv noBus_;
};

// These subclasses add nothing; they group the tests by subject, so that one group can be picked
// with a test filter. StorageRoutingHelper builds on one of them.
class StorageRoadBothStores : public StorageRoadTest {};
class StorageFallback : public StorageRoadTest {};
class StorageStates : public StorageRoadTest {};
class StorageRouting : public StorageRoadTest {};
class StoreSync : public StorageRoadTest {};
class StorageFrontEnd : public StorageRoadTest {};

TEST_F(StorageRoadBothStores, ASavedItemIsCopiedAndThenReadFromTheFileStore) {
    startSync();
    ASSERT_EQ(router()->SaveToUserStorage(kRecordService, kRecordKey, "x", nullptr, {}), SecureStorageSuccess);
    // With the sync service ready, the file copy is left to the thread, so the file may not exist
    // yet when the save returns.
    ASSERT_TRUE(waitInSync(kRecordService, kRecordKey));
    EXPECT_TRUE(fs::exists(folder() + kRecordService));
    // The item can count as in step while the thread still has work. Waiting for idle keeps the
    // thread's own keychain lookups out of the count taken next.
    ASSERT_TRUE(SyncManager::WaitUntilIdle(milliseconds(2000)));

    // The keychain is asked for the item's time only (one lookup), never for the value.
    const unsigned lookups = kc::CallCount(kc::Op::CopyMatching);
    std::string value;
    EXPECT_EQ(router()->GetFromUserStorage(kRecordService, kRecordKey, value, nullptr, {}), SecureStorageSuccess);
    EXPECT_EQ(value, "x");
    EXPECT_EQ(kc::CallCount(kc::Op::CopyMatching) - lookups, 1u);

    // An item never synchronised is read from the keychain.
    ASSERT_EQ(kcSave("Only Keychain", "K", "kv"), SecureStorageSuccess);
    EXPECT_EQ(router()->GetFromUserStorage("Only Keychain", "K", value, nullptr, {}), SecureStorageSuccess);
    EXPECT_EQ(value, "kv");
    EXPECT_FALSE(fs::exists(folder() + "Only Keychain"));
}

TEST_F(StorageFallback, AnUnreadableCopyIsAnsweredFromTheKeychainAndRepaired) {
    startSync();
    ASSERT_EQ(router()->SaveToUserStorage(kRecordService, kRecordKey, "x", nullptr, {}), SecureStorageSuccess);
    ASSERT_TRUE(waitInSync(kRecordService, kRecordKey));
    ASSERT_TRUE(SyncManager::WaitUntilIdle(milliseconds(2000)));
    // The overwritten file is no older than the keychain item, so the item still counts as in step
    // and the read tries the file first, where decryption fails.
    lftest::WriteFile(folder() + kRecordService, "AAAA");
    // Events of the save are dropped, so the fallback count covers the read alone.
    calls_.clear();

    std::string value;
    EXPECT_EQ(router()->GetFromUserStorage(kRecordService, kRecordKey, value, nullptr, {}), SecureStorageSuccess);
    EXPECT_EQ(value, "x");
    const std::vector<RyxIngestCall> fallbacks = callsWith("storage-item", 0, "Fallback");
    ASSERT_EQ(fallbacks.size(), 1u);
    const std::vector<std::string>& a = fallbacks[0].arguments;
    EXPECT_EQ(a[1], "2");
    EXPECT_EQ(a[2], "-1");
    // rfind with position 0 matches at the start only. The argument must open with the status text
    // and close with the key; what lies between is not checked.
    EXPECT_EQ(a[4].rfind(SecureStorageStatusToString(SecureStorageDecryptionFailed), 0), 0u) << a[4];
    const std::string tail = "|pKey:User DT";
    EXPECT_EQ(a[4].substr(a[4].size() - tail.size()), tail);
    EXPECT_EQ(a[9], "1");

    ASSERT_TRUE(waitInSync(kRecordService, kRecordKey));
    // Reading the file store directly shows that the damaged file was rewritten and not merely
    // bypassed.
    EXPECT_EQ(fsGet(kRecordService, kRecordKey, value), SecureStorageSuccess);
    EXPECT_EQ(value, "x");
}

TEST_F(StorageFallback, AMissingCopyOfAnItemInStepIsMissingWithoutAskingForTheValue) {
    startSync();
    // A default key with neither copy counts as in step.
    ASSERT_TRUE(SyncManager::IsFsInSync("Tarvo Proxy Password", "Password"));
    const unsigned lookups = kc::CallCount(kc::Op::CopyMatching);
    std::string value = "kept";
    EXPECT_EQ(router()->GetFromUserStorage("Tarvo Proxy Password", "Password", value, nullptr, {}),
              SecureStorageItemNotFound);
    // The single lookup is for the item's time. Fetching the value from the keychain would make it
    // two and record a Fallback event, so the two checks together show that the file store's "not
    // found" was taken as final.
    EXPECT_EQ(kc::CallCount(kc::Op::CopyMatching) - lookups, 1u);
    EXPECT_TRUE(callsWith("storage-item", 0, "Fallback").empty());
}

TEST_F(StorageStates, KeychainOnlyNeverTouchesTheFileStore) {
    // This marker turns the file store off, which leaves the keychain as the one store in use. It
    // is put before the listing is taken, so it belongs to both sets compared at the end.
    putMarker(DataStorageFs::kLegacyFallbackFile);
    const std::set<std::string> before = listing();
    auto r = router();
    ASSERT_EQ(r->SaveToUserStorage("Svc", "K", "v", nullptr, {}), SecureStorageSuccess);
    std::string value;
    EXPECT_EQ(r->GetFromUserStorage("Svc", "K", value, nullptr, {}), SecureStorageSuccess);
    EXPECT_EQ(value, "v");
    EXPECT_EQ(r->DeleteFromUserStorage("Svc", "K", false), SecureStorageSuccess);
    EXPECT_EQ(kcGet("Svc", "K", value), SecureStorageItemNotFound);
    EXPECT_EQ(listing(), before);
}

TEST_F(StorageStates, WithoutTheSyncServiceASaveWritesBothStores) {
    // No startSync in this test: a service that is not ready is the condition that makes the save
    // write the file copy itself.
    ASSERT_FALSE(SyncManager::IsSyncServiceReady());
    ASSERT_EQ(router()->SaveToUserStorage("Svc", "K", "v", nullptr, {}), SecureStorageSuccess);
    std::string value;
    EXPECT_EQ(fsGet("Svc", "K", value), SecureStorageSuccess);
    EXPECT_EQ(value, "v");
    // One event is expected per save that does its own file write. The "Blocked" save raises the
    // count to two, so the event is recorded even when that write fails.
    const std::vector<RyxIngestCall> events = callsWith("storage", 0, "482");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(head(events[0]), (std::vector<std::string>{"482", "503", "-1", "Write to FS is synchronous", "-1", "1"}));
    EXPECT_EQ(events[0].arguments[10], "1");

    // A file-store write that fails is not the caller's failure: the keychain holds the master copy.
    fs::create_directories(folder() + "Blocked");
    EXPECT_EQ(router()->SaveToUserStorage("Blocked", "K", "b", nullptr, {}), SecureStorageSuccess);
    EXPECT_EQ(kcGet("Blocked", "K", value), SecureStorageSuccess);
    EXPECT_EQ(value, "b");
    EXPECT_EQ(callsWith("storage", 0, "482").size(), 2u);

    // A keychain delete that fails keeps the copy.
    kc::InjectStatus(kc::Op::Delete, kc::kItemNotFound, 1);
    EXPECT_EQ(router()->DeleteFromUserStorage("Svc", "K", false), SecureStorageItemNotFound);
    EXPECT_TRUE(fs::exists(folder() + "Svc"));
    EXPECT_EQ(router()->DeleteFromUserStorage("Svc", "K", false), SecureStorageSuccess);
    EXPECT_FALSE(fs::exists(folder() + "Svc"));
}

TEST_F(StorageStates, RefusedInputAndUnknownLocationsTouchNothing) {
    const std::set<std::string> before = listing();
    const unsigned creates = kc::CallCount(kc::Op::Create);
    auto r = router();
    // 1024 characters are refused as a service name and as a key alike, so the longest accepted
    // name has at most 1023.
    const std::string longName(1024, 'n');
    struct Case {
        std::string service, key, value;
    };
    for (const Case& c : std::vector<Case>{{"", "K", "v"}, {"S", "", "v"}, {"S", "K", ""}, {longName, "K", "v"},
                                           {"S", longName, "v"}}) {
        EXPECT_EQ(r->SaveToUserStorage(c.service, c.key, c.value, nullptr, {}), SecureStorageInvalidInput)
            << c.service.size() << "/" << c.key.size() << "/" << c.value;
    }
    std::string value = "kept";
    // The cast builds a location the router does not handle. Read, save and delete must all answer
    // NotPerformed, and the read must leave the caller's string as it was.
    const RyxStorageLocation unknown = RyxStorageLocation(3);
    EXPECT_EQ(r->GetFromStorage(DataStorage::StorageModeUser, "S", "K", value, nullptr, unknown),
              SecureStorageNotPerformed);
    EXPECT_EQ(r->SaveToStorage(DataStorage::StorageModeUser, "S", "K", "v", nullptr, unknown, true),
              SecureStorageNotPerformed);
    EXPECT_EQ(r->DeleteFromStorage(DataStorage::StorageModeUser, "S", "K", false, unknown),
              SecureStorageNotPerformed);
    EXPECT_EQ(value, "kept");
    // An unchanged Create count and an unchanged listing show that the refusals came before either
    // store was written.
    EXPECT_EQ(kc::CallCount(kc::Op::Create), creates);
    EXPECT_EQ(listing(), before);
}

// The answering helper script as the SDK's helper; each start appends its
// operation switch to record_.
class StorageRoutingHelper : public StorageRouting {
protected:
    // The base constructor has already run RyxuHelper::ReInit, so the path is set on the fresh
    // helper. The script is copied into bin_ and started from there in place of the real helper.
    StorageRoutingHelper() {
        RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
            "id", "secret", "scope", "app", "9.1", kRyxLibVersion, "LNX", "12.0.0", TarvoEnvironmentProduction,
            nullptr));
        const std::string script = sdktest::InstallProgramCopy(
            std::string(LF_SOURCE_DIR) + "/identity/storage/tests/data/answer_helper.sh", bin_.path(), "h/helper");
        RYXLibFactory::GetRyxuHelperInstance()->SetRyxuPath(script);
    }
    std::vector<std::string> starts() const {
        // With one line per start, the size of the result is the number of helper runs. A size
        // that does not change across an operation shows that the operation stayed in this
        // process.
        std::vector<std::string> lines;
        std::string line;
        std::istringstream in(lftest::ReadFile(record_));
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    // The old setting is undone before the new one is made.
    void answer(const std::string& text) {
        // Plain assignment would construct the new ScopedEnv first and destroy the old one
        // afterwards, and that destruction would put the earlier value back over the new answer.
        answer_.reset();
        answer_ = std::make_unique<lftest::ScopedEnv>("LF_HELPER_ANSWER", text);
    }

    // Keep this order: record_ takes its path from bin_, and recordEnv_ takes its value from
    // record_. answer_ stays null until answer() is called.
    lftest::ScratchDir bin_;
    std::string record_ = bin_.path() + "/record";
    lftest::ScopedEnv recordEnv_{"LF_HELPER_RECORD", record_};
    std::unique_ptr<lftest::ScopedEnv> answer_;
};

TEST_F(StorageRoutingHelper, AFailedHelperSaveIsDoneInThisProcess) {
    ServerConfiguredControlProfile::GetInstance()->SetKeychainRouteToRYXU(1);
    // The number ahead of the separator is the status the helper reports; 4 is a failure here. The
    // doubled backslash hands the script a backslash and an n, not a line break.
    answer("4@KeyChainSeparator@\\n");
    ASSERT_EQ(router()->SaveToUserStorage("Svc", "K", "v", nullptr, {}), SecureStorageSuccess);
    ASSERT_EQ(starts().size(), 1u);
    std::string value;
    // The value in this process's keychain proves the second attempt was made here, while the
    // single recorded start proves the helper had been tried.
    EXPECT_EQ(kcGet("Svc", "K", value), SecureStorageSuccess);
    EXPECT_EQ(value, "v");

    // Only the write bit: a read stays in this process.
    EXPECT_EQ(router()->GetFromUserStorage("Svc", "K", value, nullptr, {}), SecureStorageSuccess);
    EXPECT_EQ(value, "v");
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(StorageRoutingHelper, TheMarkerFileSendsEveryKeychainOperationToTheHelper) {
    std::string config;
    ASSERT_EQ(GetOperatingConfigPath(config), 0u);
    fs::create_directories(config);
    // The test sets no mask: this file in the operating config folder is enough to route save,
    // read and delete.
    lftest::WriteFile(config + "/" + kKeychainRouteMarkerName, "");
    // With the file store off, no read can be answered from a copy, so the statuses below come
    // from the helper.
    putMarker(DataStorageFs::kLegacyFallbackFile);

    answer("0@KeyChainSeparator@\\n");
    EXPECT_EQ(router()->SaveToUserStorage("Svc", "K", "v", nullptr, {}), SecureStorageSuccess);
    answer("9@KeyChainSeparator@\\n");
    std::string value;
    // A failed save is repeated in this process, but here the helper's 9 and, further down, its 17
    // reach the caller as access denied and remove failed.
    EXPECT_EQ(router()->GetFromUserStorage("Svc", "K", value, nullptr, {}), SecureStorageAccessDenied);
    answer("17@KeyChainSeparator@\\n");
    EXPECT_EQ(router()->DeleteFromUserStorage("Svc", "K", false), SecureStorageRemoveFailed);
    EXPECT_EQ(starts().size(), 3u);
    // Nothing reached the keychain of this process.
    EXPECT_EQ(kcGet("Svc", "K", value), SecureStorageItemNotFound);
}

TEST_F(StorageRouting, TheMaskIsReadBitByBit) {
    ServerConfiguredControlProfile* profile = ServerConfiguredControlProfile::GetInstance();
    struct Case {
        uint32_t mask;
        bool write, read, remove;
    };
    // Bit value 1 routes writes, 2 reads and 4 deletes. Mask 7 is 1 + 2 + 4 and sets all three;
    // mask 8 has none of these bits and routes nothing.
    for (const Case& c : std::vector<Case>{{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                                           {4, false, false, true}, {7, true, true, true}, {8, false, false, false}}) {
        profile->SetKeychainRouteToRYXU(c.mask);
        EXPECT_EQ(profile->IsKeychainWriteRouteToRYXU(), c.write) << c.mask;
        EXPECT_EQ(profile->IsKeychainReadRouteToRYXU(), c.read) << c.mask;
        EXPECT_EQ(profile->IsKeychainDeleteRouteToRYXU(), c.remove) << c.mask;
    }
    // Mask 7 is set once in the loop, so its log line must appear exactly once.
    EXPECT_EQ(count(sdkLog(), "Keychain route to the helper: 7"), 1u);
}

TEST_F(StoreSync, AGoneKeychainItemLosesItsCopyAndTheUserRecordTakesTheOSUserCopyAlong) {
    startSync();
    ASSERT_EQ(router()->SaveToUserStorage(kRecordService, kRecordKey, "rec", nullptr, {}), SecureStorageSuccess);
    ASSERT_EQ(router()->SaveToUserStorage("Tarvo User OS Info", "User OS Info", "os", nullptr, {}),
              SecureStorageSuccess);
    ASSERT_TRUE(waitInSync(kRecordService, kRecordKey));
    ASSERT_TRUE(waitInSync("Tarvo User OS Info", "User OS Info"));
    ASSERT_TRUE(fs::exists(folder() + "Tarvo User OS Info"));

    // Deleting behind the router's back leaves the file copy standing, and the post makes the
    // thread compare the stores again. Only the record's key is posted; the OS user copy must
    // disappear with it although its own keychain item still exists.
    ASSERT_EQ(kc::Delete(kRecordService, kRecordKey), kc::kSuccess);
    SyncManager::PostSyncTask(kRecordKey, "");
    ASSERT_TRUE(SyncManager::WaitUntilIdle(milliseconds(2000)));
    EXPECT_FALSE(fs::exists(folder() + kRecordService));
    EXPECT_FALSE(fs::exists(folder() + "Tarvo User OS Info"));
}

TEST_F(StoreSync, TwoKeychainWritesInOneSecondAreBothCopied) {
    startSync();
    // Retried when the two writes straddle a second, to meet the equal times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Noted before the first write and compared after the last check, so equality proves that
        // both writes fell into this second. A straddling attempt still checks the value; after
        // three of them the test ends without having met equal times.
        const std::time_t second = std::time(nullptr);
        ASSERT_EQ(router()->SaveToUserStorage("Svc", "K", "a" + std::to_string(attempt), nullptr, {}),
                  SecureStorageSuccess);
        ASSERT_TRUE(waitInSync("Svc", "K"));
        ASSERT_EQ(router()->SaveToUserStorage("Svc", "K", "b" + std::to_string(attempt), nullptr, {}),
                  SecureStorageSuccess);
        ASSERT_TRUE(waitInSync("Svc", "K"));
        std::string value;
        EXPECT_EQ(fsGet("Svc", "K", value), SecureStorageSuccess);
        // In attempt 0 the stores go from "a0" to "b0". When both writes carry the same time,
        // comparing times cannot tell them apart, yet the copy must still become "b0".
        EXPECT_EQ(value, "b" + std::to_string(attempt));
        if (std::time(nullptr) == second) break;
    }
}

TEST_F(StoreSync, ANewerCopyIsLeftAlone) {
    startSync();
    ASSERT_EQ(kcSave("Svc", "K", "master"), SecureStorageSuccess);
    // The file store is written directly, so the two stores hold different values under one name
    // before the thread looks at them.
    ASSERT_EQ(DataStorageFs::GetInstance()->SaveItemToFsStorage("Svc", "K", "newer", nullptr), SecureStorageSuccess);
    const std::string file = folder() + "Svc";
    struct utimbuf later {};
    // Sixty seconds ahead puts the copy after the keychain item whatever second the saves fell in,
    // with no need to sleep.
    later.actime = later.modtime = std::time(nullptr) + 60;
    ASSERT_EQ(::utime(file.c_str(), &later), 0);

    SyncManager::PostSyncTask("K", "Svc");
    // In step therefore does not mean equal contents: a copy newer than the keychain item counts
    // too, and the thread must not replace it with "master".
    ASSERT_TRUE(waitInSync("Svc", "K"));
    std::string value;
    EXPECT_EQ(fsGet("Svc", "K", value), SecureStorageSuccess);
    EXPECT_EQ(value, "newer");
}

TEST_F(StoreSync, ShutdownStopsAWaitingThreadAtOnceAndLaterPostsDoNothing) {
    startSync();
    const Clock::time_point start = Clock::now();
    SyncManager::Shutdown();
    // After startSync the thread has nothing to do and is waiting, so a quick return shows that
    // Shutdown wakes it.
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_FALSE(SyncManager::IsSyncServiceReady());

    ASSERT_EQ(kcSave("Svc", "K", "v"), SecureStorageSuccess);
    SyncManager::PostSyncTask("K", "Svc");
    EXPECT_FALSE(SyncManager::IsFsInSync("Svc", "K"));
    // With the thread stopped there is no idle state to wait for. The pause gives a post that was
    // acted on after all time to show up as a file.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_FALSE(fs::exists(folder() + "Svc"));
}

TEST_F(StoreSync, NoThreadWhileTheFileStoreIsOff) {
    putMarker(DataStorageFs::kLegacyFallbackFile);
    // Start is called directly because startSync asserts a ready service, which is the opposite of
    // what is expected here.
    SyncManager::Start();
    EXPECT_FALSE(SyncManager::IsSyncServiceReady());
    EXPECT_FALSE(SyncManager::IsFsInSync(kRecordService, kRecordKey));
}

TEST_F(StoreSync, PostingAPendingKeyOnlyRecordsItsServiceName) {
    startSync();
    // The thread is held in the sync of "Held" by another process's lock on its sync lock file.
    const std::string lockFile = DataStorageFs::GetInstance()->GetSyncLockFilePath("Held");
    ASSERT_FALSE(lockFile.empty());
    lftest::WriteFile(lockFile, "");
    sdktest::LockHolder holder(lockFile);
    ASSERT_TRUE(holder.held());
    // Both items are saved before their keys are posted, so the thread finds something to copy
    // when it reaches them.
    ASSERT_EQ(kcSave("Held", "H", "h"), SecureStorageSuccess);
    ASSERT_EQ(kcSave("Svc", "K", "v"), SecureStorageSuccess);
    SyncManager::PostSyncTask("H", "Held");
    // Gives the thread time to take "H" and block on the lock. Only while it is blocked does "K"
    // stay pending between the two posts below.
    std::this_thread::sleep_for(milliseconds(100));

    SyncManager* sync = SyncManager::GetInstance();
    const unsigned long wakeUps = sync->GetWakeUpCount();
    SyncManager::PostSyncTask("K", "");
    SyncManager::PostSyncTask("K", "Svc");
    // The first post of "K" adds it and wakes the thread; the second finds it pending and fills in
    // the service name, so the count grows by one and not by two.
    EXPECT_EQ(sync->GetWakeUpCount(), wakeUps + 1);

    // Once the held sync times out, "K" is copied under the name given second.
    ASSERT_TRUE(waitInSync("Svc", "K"));
    EXPECT_TRUE(fs::exists(folder() + "Svc"));
    // The holder keeps the lock until the test ends, so "Held" was given up without a copy and
    // stays out of step.
    EXPECT_FALSE(SyncManager::IsFsInSync("Held", "H"));
}

TEST_F(StoreSync, DefaultKeysTakeTheirServiceNamesByEnvironment) {
    RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
        "id", "secret", "scope", "app", "9.1", kRyxLibVersion, "LNX", "12.0.0", TarvoEnvironmentDevelopment, nullptr));
    ASSERT_EQ(kcSave("Tarvo Profile Info (STG)", "User Profile", "p"), SecureStorageSuccess);
    ASSERT_EQ(kcSave("Tarvo User Info (STG)", "User DT", "r"), SecureStorageSuccess);
    // Settings and items must be in place first: the thread handles the default keys in its first
    // pass, and as nothing is posted in this test, the files can come from that pass alone.
    startSync();
    EXPECT_TRUE(fs::exists(folder() + "Tarvo Profile Info (STG)"));
    EXPECT_TRUE(fs::exists(folder() + "Tarvo User Info (STG)"));
    EXPECT_TRUE(SyncManager::IsFsInSync("Tarvo Profile Info (STG)", "User Profile"));
}

TEST_F(StoreSync, TheThreadEndsWhenKeychainStorageIsSwitchedOff) {
    startSync();
    lftest::WriteFile(folder() + DataStorageFs::kCapabilityFile, "2");
    ASSERT_EQ(kcSave("Svc", "K", "v"), SecureStorageSuccess);
    // The post wakes the thread, which then meets the changed capability file; the item saved just
    // before must not be copied.
    SyncManager::PostSyncTask("K", "Svc");
    // The thread re-reads the switches and ends; the service still counts as started.
    EXPECT_FALSE(SyncManager::WaitUntilIdle(milliseconds(2000)));
    EXPECT_TRUE(SyncManager::IsSyncServiceReady());
    SyncManager::PostSyncTask("K", "Svc");
    EXPECT_FALSE(fs::exists(folder() + "Svc"));
    const Clock::time_point start = Clock::now();
    // Shutdown has to return promptly even though the thread has already ended by itself.
    SyncManager::Shutdown();
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

TEST_F(StorageFrontEnd, ItemNamesFollowTheEnvironment) {
    struct Case {
        TarvoEnvironment environment;
        const char* record;
        const char* profile;
    };
    // The record has the suffix in development and stage, the profile in stage alone.
    for (const Case& c : std::vector<Case>{{TarvoEnvironmentDevelopment, "Tarvo User Info (STG)", "Tarvo Profile Info"},
                                           {TarvoEnvironmentStage, "Tarvo User Info (STG)", "Tarvo Profile Info (STG)"},
                                           {TarvoEnvironmentProduction, "Tarvo User Info", "Tarvo Profile Info"}}) {
        // Development and stage share a record name, so a leftover of one round could satisfy the
        // reads of the next. Resetting the factory and the keychain rules that out.
        RYXLibFactory::ResetState();
        RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
            "id", "secret", "scope", "app", "9.1", kRyxLibVersion, "LNX", "12.0.0", c.environment, nullptr));
        kc::ResetForTesting();
        std::unique_ptr<StorageManager> sm = RYXLibFactory::GetStorageManagerObject(OperatingMode(1));
        ASSERT_EQ(sm->SaveUserProfile("rec", {}), SecureStorageSuccess);
        ASSERT_EQ(sm->SaveUserProfileInfo("prof"), SecureStorageSuccess);
        std::string value;
        // Reading the keychain under literal names pins down what is stored; a round trip through
        // the StorageManager alone would pass under whatever name it chose.
        EXPECT_EQ(kcGet(c.record, "User DT", value), SecureStorageSuccess) << c.environment;
        EXPECT_EQ(value, "rec");
        EXPECT_EQ(kcGet(c.profile, "User Profile", value), SecureStorageSuccess) << c.environment;
        EXPECT_EQ(value, "prof");
        EXPECT_EQ(sm->GetUserProfile(value, {}), SecureStorageSuccess);
        EXPECT_EQ(value, "rec");
        EXPECT_EQ(sm->GetUserProfileInfo(value), SecureStorageSuccess);
        EXPECT_EQ(value, "prof");
        EXPECT_EQ(sm->RemoveUserProfile(false), SecureStorageSuccess);
        EXPECT_EQ(sm->RemoveUserProfileInfo(), SecureStorageSuccess);
        EXPECT_EQ(kcGet(c.record, "User DT", value), SecureStorageItemNotFound);
        EXPECT_EQ(kcGet(c.profile, "User Profile", value), SecureStorageItemNotFound);
    }
    // Without settings and without an override: production.
    RYXLibFactory::ResetState();
    EXPECT_EQ(StorageManager::GetInstance(DataStorageExecutionModeNormal, OperatingMode(1))->GetEnvironment(),
              TarvoEnvironmentProduction);
}

TEST_F(StorageFrontEnd, ProxyCredentialsAreCachedForTheProcess) {
    std::unique_ptr<StorageManager> sm = RYXLibFactory::GetStorageManagerObject(OperatingMode(1));
    std::string user, password;
    // The last argument asks for persistence. With false the pair lives in a process-wide cache,
    // which ReInit empties, so the same object then reports ItemNotFound.
    ASSERT_EQ(sm->SetProxyCredentials("u", "p", false), SecureStorageSuccess);
    EXPECT_EQ(sm->GetProxyCredentials(user, password), SecureStorageSuccess);
    EXPECT_EQ(user + "/" + password, "u/p");
    ASSERT_TRUE(StorageManager::ReInit());
    EXPECT_EQ(sm->GetProxyCredentials(user, password), SecureStorageItemNotFound);

    ASSERT_EQ(sm->SetProxyCredentials("u", "", false), SecureStorageSuccess);
    // Starting from a non-empty string shows that an empty password is written to the output and
    // not left out.
    password = "old";
    EXPECT_EQ(sm->GetProxyCredentials(user, password), SecureStorageSuccess);
    EXPECT_EQ(password, "");

    // Persisted, they are read back from storage after a reset.
    ASSERT_EQ(sm->SetProxyCredentials("alice", "secret", true), SecureStorageSuccess);
    StorageManager::ReInit();
    EXPECT_EQ(sm->GetProxyCredentials(user, password), SecureStorageSuccess);
    EXPECT_EQ(user + "/" + password, "alice/secret");
    // The persisted password must not turn up in the SDK's log.
    EXPECT_EQ(count(sdkLog(), "secret"), 0u);

    // An empty user name removes the pair, even with a password given: both stored items and the
    // cached values are gone afterwards.
    ASSERT_EQ(sm->SetProxyCredentials("", "x", true), SecureStorageSuccess);
    std::string value;
    EXPECT_EQ(kcGet("Tarvo Proxy Username", "Username", value), SecureStorageItemNotFound);
    EXPECT_EQ(kcGet("Tarvo Proxy Password", "Password", value), SecureStorageItemNotFound);
    EXPECT_EQ(sm->GetProxyCredentials(user, password), SecureStorageItemNotFound);
}

TEST_F(StorageFrontEnd, EmptyRecordsAreRefusedBeforeStorage) {
    std::unique_ptr<StorageManager> sm = RYXLibFactory::GetStorageManagerObject(OperatingMode(1));
    // Counts are taken after the StorageManager is made, so its construction cannot affect them.
    const unsigned lookups = kc::CallCount(kc::Op::CopyMatching);
    const unsigned creates = kc::CallCount(kc::Op::Create);
    EXPECT_EQ(sm->SaveUserProfile("", {}), SecureStorageInvalidInput);
    EXPECT_EQ(sm->SaveOSUserGuid("", {}), SecureStorageInvalidInput);
    EXPECT_EQ(kc::CallCount(kc::Op::CopyMatching), lookups);
    EXPECT_EQ(kc::CallCount(kc::Op::Create), creates);
    EXPECT_TRUE(listing().empty());

    // A non-empty value through the same call succeeds, so the refusal above was due to the empty
    // string.
    ASSERT_EQ(sm->SaveOSUserGuid("guid", {}), SecureStorageSuccess);
    std::string value;
    EXPECT_EQ(kcGet("Tarvo User OS Info", "User OS Info", value), SecureStorageSuccess);
    EXPECT_EQ(value, "guid");
    EXPECT_EQ(sm->RemoveOSUserGuid(), SecureStorageSuccess);
    EXPECT_EQ(kcGet("Tarvo User OS Info", "User OS Info", value), SecureStorageItemNotFound);
}

}  // namespace

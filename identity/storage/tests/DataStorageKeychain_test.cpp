#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "identity/frame/RyxFileLocations.h"
#include "identity/storage/DataStorage.h"
#include "identity/storage/DataStorageFs.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"
#include "platform/Keychain.h"

namespace {

using namespace tarvo::ryx::internal;
namespace fs = std::filesystem;
namespace kc = platform::keychain;
using Clock = std::chrono::steady_clock;

// The home given from outside, if any, read before any fixture replaces it:
// the item test then leaves its store there for inspection.
const std::string kOuterHome = [] {
    // getenv gives null for an unset variable, and building a std::string from null is undefined,
    // so that case becomes the empty string, which the item test reads as "not given".
    const char* home = std::getenv("TRV_CONSOLE_HOME");
    return std::string(home ? home : "");
}();

// Returns what the command wrote to stdout, including its last newline, which is why expected
// values here end in "\n". The exit status is dropped and a failed popen gives an empty string, so
// callers have to judge by the text alone; stderr is captured only if the command redirects it.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The SQL stands in double quotes for the shell, so it may hold single-quoted literals but no
// double quote, dollar sign or backquote. With stderr merged in, an sqlite3 error shows up in the
// compared text.
std::string Query(const std::string& db, const std::string& sql) {
    return Shell("sqlite3 '" + db + "' \"" + sql + "\" 2>&1");
}

// The zeroed struct makes a missing path yield 0, which fails a comparison with 0600 or 0700. The
// mask drops the file type bits and keeps the permission and set-id bits.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A scratch home and root, no session bus (the key goes to a key file) and
// a keychain stand-in without faults.
class KeychainTest : public sdktest::SdkStorageTest {
protected:
    // The resets run in the body, after the members have set the environment, so whatever is built
    // afterwards starts from the scratch folders.
    KeychainTest() : rootEnv_("TRV_ROOT", root_.path()), noBus_("DBUS_SESSION_BUS_ADDRESS") {
        kc::ResetForTesting();
        DataStorageFs::ResetInstance();
    }
    // The body runs before the members are destroyed, so the state is dropped while the scratch
    // root and its variable still exist.
    ~KeychainTest() override {
        kc::ResetForTesting();
        DataStorageFs::ResetInstance();
    }
    // Each call hands back a new router. That matters to the retry tests, where one router spends
    // its single retry and a fresh one has it again.
    std::unique_ptr<DataStorage> router() const { return DataStorage::GetInstance(DataStorageExecutionModeNormal, {}); }
    static std::string userDb() { return kc::StorePath(kc::DomainUser); }

    // Must stay declared before rootEnv_, whose initialiser takes this folder's path: members are
    // initialised in declaration order.
    lftest::ScratchDir root_;
    lftest::ScopedEnv rootEnv_;
    lftest::ScopedUnsetEnv noBus_;
    const DataStorage::StorageMode user_ = DataStorage::StorageModeUser;
};

// These empty classes only give each group its own suite name, so that a gtest filter can run one
// alone; the set-up is the same for all of them.
class KeychainStoreItems : public KeychainTest {};
class KeychainStoreMissing : public KeychainTest {};
class KeychainStatusMap : public KeychainTest {};
class KeychainAccessDeniedRetry : public KeychainTest {};
class KeychainCompanions : public KeychainTest {};
class KeychainOpsLock : public KeychainTest {};

TEST_F(KeychainStoreItems, SavesUpdatesInPlaceAndKeepsTheValueEncrypted) {
    // Held by pointer because the override is needed only when an outer home was given, yet must
    // then last to the end of the test. It is set before the router is made.
    std::unique_ptr<lftest::ScopedEnv> outer;
    if (!kOuterHome.empty()) outer = std::make_unique<lftest::ScopedEnv>("TRV_CONSOLE_HOME", kOuterHome);
    const std::string home = kOuterHome.empty() ? home_.path() : kOuterHome;
    auto r = router();
    // An outer home may still hold this item from an earlier run, and the row check below expects
    // exactly one row. The result is ignored because on a new home there is nothing to delete.
    r->DeleteItemFromKcStorage(user_, "S", "K", false, false);

    ASSERT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "v", nullptr, false), SecureStorageSuccess);
    const std::string db = home + "/Library/Keychains/trv-user.db";
    ASSERT_EQ(db, userDb());
    EXPECT_EQ(Query(db, "select service, account, type from genp"), "S|K|1852798053\n");
    EXPECT_EQ(ModeOf(db), 0600u);
    EXPECT_EQ(ModeOf(home + "/Library/Keychains"), 0700u);
    EXPECT_EQ(kc::KeyHolder(kc::DomainUser), "file");
    EXPECT_EQ(ModeOf(home + "/Library/Keychains/trv-user.key"), 0600u);

    // Saving the same service and account again must change the row rather than add one, hence the
    // count of 1 with the type unchanged.
    ASSERT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "w", nullptr, false), SecureStorageSuccess);
    EXPECT_EQ(Query(db, "select count(*), type from genp where service = 'S'"), "1|1852798053\n");
    std::string value;
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, nullptr, nullptr, false), SecureStorageSuccess);
    EXPECT_EQ(value, "w");
    // Reading through the router gave "w", so a count of 0 here shows that the data column does
    // not hold that plain text.
    EXPECT_EQ(Query(db, "select count(*) from genp where cast(data as text) = 'w'"), "0\n");

    // A value that holds SQL is data, and no file of the home holds any value in clear.
    const std::string token = "tok-7f3a9c' ); drop table genp; --";
    ASSERT_EQ(r->SaveItemToKcStorage(user_, "S", "T", token, nullptr, false), SecureStorageSuccess);
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "T", value, nullptr, nullptr, false), SecureStorageSuccess);
    EXPECT_EQ(value, token);
    // Walks the whole home, so key file, log and any database side file are searched along with
    // the database. Only the token's distinctive first part is looked for, which would also catch
    // a partly written value.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(lftest::ReadFile(entry.path().string()).find("tok-7f3a9c"), std::string::npos) << entry.path();
        }
    }
    // Removes only the second item, so an outer home is left with the S/K row to look at.
    r->DeleteItemFromKcStorage(user_, "S", "T", false, false);
}

TEST_F(KeychainStoreItems, RefusesBadNamesBeforeTouchingTheKeychain) {
    auto r = router();
    std::string value;
    EXPECT_EQ(r->SaveItemToKcStorage(user_, "", "K", "v", nullptr, false), SecureStorageInvalidInput);
    EXPECT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "", nullptr, false), SecureStorageInvalidInput);
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "", value, nullptr, nullptr, false), SecureStorageInvalidInput);
    EXPECT_EQ(r->DeleteItemFromKcStorage(user_, "", "K", false, false), SecureStorageInvalidInput);
    // The sum is 0 only if neither operation was called, so the empty service, value and account
    // were refused before any look-up or delete.
    EXPECT_EQ(kc::CallCount(kc::Op::CopyMatching) + kc::CallCount(kc::Op::Delete), 0u);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(KeychainStoreMissing, MissingItemsAndCompanions) {
    auto r = router();
    // Starts out non-empty so that a miss which cleared or overwrote the output would be noticed.
    std::string value = "old";
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, nullptr, nullptr, false), SecureStorageItemNotFound);
    EXPECT_EQ(value, "old");
    // A missing item is an ordinary answer: it is neither logged as a keychain status nor kept as
    // a system error on the router.
    EXPECT_EQ(sdkLog().find("Keychain status -25300"), std::string::npos);
    EXPECT_FALSE(r->GetErrorInfo().IsSysErrorOccured());

    // An item whose companion is missing reads fine and leaves the list alone.
    ASSERT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "v", nullptr, false), SecureStorageSuccess);
    // Filled beforehand to tell a list that was left alone from one that was emptied.
    StorageAttributes attributes{{"x", "y"}};
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, &attributes, nullptr, false), SecureStorageSuccess);
    EXPECT_EQ(attributes, (StorageAttributes{{"x", "y"}}));

    // A delete of a missing item still removes a left-over companion.
    ASSERT_EQ(r->SaveItemToKcStorageImpl(user_, "S", "M{|}ATTRIBUTES", "a=b", false, false), SecureStorageSuccess);
    // The status speaks for the item M itself, which never existed, even though the call does
    // delete the companion row that was written directly above.
    EXPECT_EQ(r->DeleteItemFromKcStorage(user_, "S", "M", false, false), SecureStorageItemNotFound);
    EXPECT_EQ(Query(userDb(), "select count(*) from genp where account = 'M{|}ATTRIBUTES'"), "0\n");
}

TEST_F(KeychainStatusMap, InjectedStatusesMapOntoStorageStatuses) {
    const struct {
        kc::OSStatus os;
        SecureStorageStatus status;
    } cases[] = {
        {-34, SecureStorageOutOfResources}, {-61, SecureStorageAccessDenied},    {-25293, SecureStorageAccessDenied},
        {-67594, SecureStorageConversionFailed}, {-25317, SecureStorageDataUnavailable},
        {-50, SecureStorageInvalidInput},     {-25306, SecureStorageItemNotFound}, {-25302, SecureStorageCapacityError},
        {-12345, SecureStorageOsError},
    };
    for (const auto& c : cases) {
        // A new router for each case, since a router repeats only one quick denial; with a shared
        // one the second denial case would take a different path from the first.
        auto r = router();
        std::string value;
        kc::InjectStatus(kc::Op::CopyMatching, c.os, 2);  // twice: a quick denial is read again
        EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, nullptr, nullptr, false), c.status) << c.os;
        // Clears what is left of the two injected statuses. A status that is not retried uses up
        // just one, and the other would otherwise answer the next case's read.
        kc::InjectStatus(kc::Op::CopyMatching, 0, 0);
    }

    // A duplicate on the update and again on the update after re-creating it.
    auto r = router();
    // The row has to exist, or the next save would create it and never reach the injected Modify
    // statuses.
    ASSERT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "v", nullptr, false), SecureStorageSuccess);
    kc::InjectStatus(kc::Op::Modify, kc::kDuplicateItem, 2);
    kc::InjectStatus(kc::Op::Delete, kc::kSuccess, 1);  // the delete "succeeds" and the item stays
    // The save runs Modify (duplicate), Delete (faked, the row stays), then a second attempt that
    // ends in Modify again (duplicate). It gives up there with an OS error instead of looping.
    EXPECT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "w", nullptr, false), SecureStorageOsError);
}

TEST_F(KeychainStatusMap, FailedReadIsTheCallingThreadsLastError) {
    auto r = router();
    std::string value;
    kc::InjectStatus(kc::Op::CopyMatching, -34, 1);
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, nullptr, nullptr, false), SecureStorageOutOfResources);
    RyxErrorInfo other;
    // Joined on the same line, so the thread has finished writing to the captured variable before
    // it is read. The thread made no storage call, so it must see no error of its own.
    std::thread([&] { other = RyxContext().GetLastErrorByPriorty(false); }).join();
    EXPECT_FALSE(other.IsSysErrorOccured());
    const RyxErrorInfo mine = RyxContext().GetLastErrorByPriorty(false);
    // Fatal on purpose: the lines after it ask for the first system error, which has to exist.
    ASSERT_TRUE(mine.IsSysErrorOccured());
    EXPECT_EQ(mine.getFirstSysError().module, RyxModuleStorage);
    EXPECT_EQ(mine.getFirstSysError().osCode, -34);
}

TEST_F(KeychainAccessDeniedRetry, OneQuietRetryOfAQuickDenial) {
    auto r = router();
    std::string value;
    // Two denials, so that the retry is refused as well and the caller sees the denial; with one,
    // the second read would report a missing item.
    kc::InjectStatus(kc::Op::CopyMatching, -25293, 2);
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, nullptr, nullptr, false), SecureStorageAccessDenied);
    EXPECT_EQ(kc::CallCount(kc::Op::CopyMatching), 2u);
    // The same router answers the next quick denial at once.
    kc::InjectStatus(kc::Op::CopyMatching, -25293, 1);
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, nullptr, nullptr, false), SecureStorageAccessDenied);
    // Two calls from the first read plus one now: the retry is spent for the life of this router.
    EXPECT_EQ(kc::CallCount(kc::Op::CopyMatching), 3u);
}

TEST_F(KeychainAccessDeniedRetry, ASlowDenialIsNotRetried) {
    auto r = router();
    std::string value;
    kc::InjectStatus(kc::Op::CopyMatching, -25293, 2);
    // The delay makes the denial arrive late enough not to count as quick. A second denial is
    // injected too, but the call count of 1 shows it is never asked for.
    kc::InjectDelay(kc::Op::CopyMatching, std::chrono::milliseconds(600));
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, nullptr, nullptr, false), SecureStorageAccessDenied);
    EXPECT_EQ(kc::CallCount(kc::Op::CopyMatching), 1u);
    EXPECT_FALSE(r->GetKeychainRetryFlag());
}

TEST_F(KeychainCompanions, AttributesRoundTripUnderTheCompanionAccount) {
    auto r = router();
    // Space, ampersand, equals sign and percent would all be ambiguous in a name=value text unless
    // escaped. "%41" is the sharpest case: if the percent sign were not escaped itself, it would
    // come back as "A".
    const StorageAttributes written{{"a b", "x&y=z"}, {"n", "%41"}};
    ASSERT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "v", &written, false), SecureStorageSuccess);
    EXPECT_EQ(Query(userDb(), "select account from genp order by account"), "K\nK{|}ATTRIBUTES\n");
    StorageAttributes read;
    std::string value;
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, &read, nullptr, false), SecureStorageSuccess);
    EXPECT_EQ(read, written);
    // One delete of K takes the companion with it, which the empty table confirms.
    EXPECT_EQ(r->DeleteItemFromKcStorage(user_, "S", "K", false, false), SecureStorageSuccess);
    EXPECT_EQ(Query(userDb(), "select count(*) from genp"), "0\n");
}

TEST_F(KeychainCompanions, AFailedCompanionLeavesNeitherRow) {
    auto r = router();
    // With the item already there, the later save goes through Modify, so the single injected
    // Create status falls on the companion and not on the item.
    ASSERT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "v", nullptr, false), SecureStorageSuccess);
    // The item is updated, then the companion's creation fails.
    kc::InjectStatus(kc::Op::Create, -34, 1);
    const StorageAttributes attributes{{"a", "b"}};
    EXPECT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "w", &attributes, false), SecureStorageOutOfResources);
    // The earlier value "v" is gone too: after a failed companion the item is deleted, not put
    // back to its former value, so no item stays behind without the attributes it was saved with.
    EXPECT_EQ(Query(userDb(), "select count(*) from genp"), "0\n");
}

TEST_F(KeychainCompanions, ADuplicateOnUpdateIsCreatedAgainOnce) {
    auto r = router();
    ASSERT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "v", nullptr, false), SecureStorageSuccess);
    // Taken after the first save, which made a Create call of its own, so the check below counts
    // only what the second save adds.
    const unsigned created = kc::CallCount(kc::Op::Create);
    kc::InjectStatus(kc::Op::Modify, kc::kDuplicateItem, 1);
    EXPECT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "w", nullptr, false), SecureStorageSuccess);
    EXPECT_EQ(kc::CallCount(kc::Op::Create), created + 1);
    // An absolute count works here because the fixture reset the counters and the first save had
    // nothing to delete.
    EXPECT_EQ(kc::CallCount(kc::Op::Delete), 1u);
    std::string value;
    EXPECT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, nullptr, nullptr, false), SecureStorageSuccess);
    EXPECT_EQ(value, "w");
}

TEST_F(KeychainOpsLock, TheLockSerialisesButNeverStopsASave) {
    std::string config;
    ASSERT_EQ(GetOperatingConfigPath(config), 0u);
    fs::create_directories(config);
    lftest::WriteFile(config + "/RyxKcOpsSyncroEnable.config", "1000");
    // Has to follow the writing of the config file and precede the router, so that the new setting
    // is in force for the calls below.
    RYXLibFactory::ResetState();
    // The lock file bears the name of the service, here S, and lies in a folder next to the file
    // storage's location.
    const std::string lock = DataStorageFs::GetInstance()->GetFsStorageFolderLocation() + ".KcOpsSyncronisationLocks/S";

    auto r = router();
    ASSERT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "v", nullptr, false), SecureStorageSuccess);
    EXPECT_TRUE(fs::is_regular_file(lock));
    std::string value;
    ASSERT_EQ(r->GetItemFromKcStorage(user_, "S", "K", value, nullptr, nullptr, false), SecureStorageSuccess);
    std::vector<std::string> ops;
    // Other kinds of recorded calls are skipped. With null attributes no companion is touched, so
    // the save accounts for two entries and the read for one.
    for (const auto& call : calls_) {
        if (call.kind != "storage-item") continue;
        ops.push_back(call.arguments[1]);
        EXPECT_EQ(call.arguments[9], "2");  // the keychain location
    }
    // The save's look-up, its creation, the read.
    EXPECT_EQ(ops, (std::vector<std::string>{"2", "1", "2"}));

    // Another process holds the lock: the save waits its budget, then goes on.
    sdktest::LockHolder holder(lock);
    // Checked before the clock starts; without a held lock the save would return at once and the
    // lower bound below would mean nothing.
    ASSERT_TRUE(holder.held());
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "w", nullptr, false), SecureStorageSuccess);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The config value is 1000, so the bound of 900 ms leaves some room for timing while still
    // proving that the save waited.
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 2500);  // one wait, not one per nested call
}

TEST_F(KeychainOpsLock, ModificationTimeInWholeSeconds) {
    auto r = router();
    ASSERT_EQ(r->SaveItemToKcStorage(user_, "S", "K", "v", nullptr, false), SecureStorageSuccess);
    // The table holds a single row, so one number comes back, and stoll stops at the newline after
    // it.
    const long long micros = std::stoll(Query(userDb(), "select mdate from genp"));
    std::chrono::microseconds modified{0};
    long long os = 0;
    ASSERT_EQ(r->GetLastModifiedTime("S", "K", modified, os), SecureStorageSuccess);
    // Integer division drops the fraction: 5250000 microseconds become 5 and then 5000000.
    EXPECT_EQ(modified.count(), micros / 1000000 * 1000000);
    EXPECT_EQ(r->GetLastModifiedTime("S", "none", modified, os), SecureStorageItemNotFound);
    // Beside the mapped status, the caller receives the keychain's own code unchanged.
    EXPECT_EQ(os, kc::kItemNotFound);
}

TEST_F(KeychainOpsLock, DeviceModeUsesTheSystemKeychainOnlyAsRoot) {
    auto r = router();
    const SecureStorageStatus saved =
        r->SaveItemToKcStorage(DataStorage::StorageModeDevice, "S", "D", "v", nullptr, false);
    const std::string db = root_.path() + "/Library/Keychains/trv-system.db";
    // Either outcome is valid, depending on who runs the tests. Root gets a database and key file
    // under the scratch root, not under the home; other users are refused before a database file
    // is made.
    if (::geteuid() == 0) {
        EXPECT_EQ(saved, SecureStorageSuccess);
        EXPECT_EQ(Query(db, "select account from genp"), "D\n");
        EXPECT_EQ(ModeOf(root_.path() + "/Library/Keychains/trv-system.key"), 0600u);
    } else {
        EXPECT_EQ(saved, SecureStorageAccessDenied);
        EXPECT_FALSE(fs::exists(db));
    }
}

// The key on the Secret Service road: a session bus and an unlocked keyring
// of the test's own, and the keychain used from processes of their own.
class KeychainSecretService : public KeychainTest {
protected:
    void SetUp() override {
        for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "sqlite3"}) {
            // "command -v" prints something only for a tool it finds, so empty output means it is
            // absent. A skip raised in SetUp keeps the test body from running.
            if (Shell(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is not installed";
        }
    }
    // Runs the probe as a separate process, so nothing can come from this process's memory. It
    // inherits the fixture's environment, which has no session bus.
    std::string probe(const std::string& args) const {
        return Shell("TRV_CONSOLE_HOME='" + home_.path() + "' " LF_KEYCHAIN_PROBE " " + args + " 2>/dev/null");
    }
    // Kept apart from home_ on purpose: the script and the probe's output in here contain the
    // token in clear, and the search for it covers home_ only.
    lftest::ScratchDir keyring_;
};

TEST_F(KeychainSecretService, TheUserKeyLivesInTheSessionsSecretService) {
    const std::string db = home_.path() + "/Library/Keychains/trv-user.db";
    const std::string out = keyring_.path() + "/out";
    fs::create_directories(keyring_.path() + "/run");
    // The folder serves as XDG_RUNTIME_DIR, which has to be accessible to its owner alone.
    fs::permissions(keyring_.path() + "/run", fs::perms::owner_all);
    const std::string script = keyring_.path() + "/road.sh";
    lftest::WriteFile(script,
                      "export HOME='" + keyring_.path() + "' XDG_RUNTIME_DIR='" + keyring_.path() +
                          "/run' XDG_DATA_HOME='" + keyring_.path() + "/data' TRV_CONSOLE_HOME='" + home_.path() +
                          "'\n"
                          "eval \"$(printf 'lf-test-pw' | gnome-keyring-daemon --unlock --components=secrets)\"\n"
                          "cd '" + keyring_.path() + "'\n"
                          "P=" LF_KEYCHAIN_PROBE "\n"
                          "$P save S K tok-ss-5e21 > save.txt\n"
                          "timeout 20 secret-tool search trv-keychain '" + db + "' > search.txt 2>&1\n"
                          "$P read S K > read.txt\n"
                          "env -u DBUS_SESSION_BUS_ADDRESS $P read S K > nobus.txt\n");
    // The script runs inside the private bus, so daemon, secret-tool and probe meet on it. Results
    // travel through files, and the time limit keeps a hanging daemon from blocking the test run.
    Shell("timeout 120 dbus-run-session -- bash '" + script + "' >/dev/null 2>&1");
    const std::string search = lftest::ReadFile(keyring_.path() + "/search.txt");
    // Skips only when the save failed and the search found no entry either. If an entry exists
    // although the save failed, the test goes on and fails at the next check.
    if (lftest::ReadFile(keyring_.path() + "/save.txt") != "0\n" && search.find("trv-keychain") == std::string::npos) {
        GTEST_SKIP() << "no Secret Service could be started here";
    }
    EXPECT_EQ(lftest::ReadFile(keyring_.path() + "/save.txt"), "0\n");
    EXPECT_EQ(count(search, "attribute.trv-keychain = " + db), 1u) << search;
    EXPECT_EQ(Query(db, "select value from meta where name = 'keyholder'"), "secret-service\n");
    EXPECT_EQ(lftest::ReadFile(keyring_.path() + "/read.txt"), "0 tok-ss-5e21\n");
    // Without the session's bus the key is out of reach: -25308, which the table maps to 1.
    EXPECT_EQ(lftest::ReadFile(keyring_.path() + "/nobus.txt"), "1 -25308\n");
    // Checked after the read without a bus as well: neither the normal road nor that failed read
    // may fall back to creating a key file.
    EXPECT_FALSE(fs::exists(home_.path() + "/Library/Keychains/trv-user.key"));
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(lftest::ReadFile(entry.path().string()).find("tok-ss-5e21"), std::string::npos) << entry.path();
        }
    }
}

TEST_F(KeychainSecretService, WithoutOneTheKeyGoesToAKeyFile) {
    EXPECT_EQ(Shell("env -u DBUS_SESSION_BUS_ADDRESS TRV_CONSOLE_HOME='" + home_.path() + "' " LF_KEYCHAIN_PROBE
                  " save S K v"),
              "0\n");
    EXPECT_EQ(ModeOf(home_.path() + "/Library/Keychains/trv-user.key"), 0600u);
    EXPECT_NE(sdkLog().find("keeps its key in its key file"), std::string::npos);
    // A second process can read the item, so the key really comes from the key file and not from
    // the saving process.
    EXPECT_EQ(probe("read S K"), "0 v\n");
}

}  // namespace

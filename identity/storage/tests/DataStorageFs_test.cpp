/*
 * Checks the file store from end to end in a scratch home and system root: item encryption,
 * companion attribute files, the flag and marker files that switch features off, and modification
 * times. Tests of settings write their files first and then create a fresh store, because settings
 * are picked up when the store is created and again at SetFsFlags. The store and the deployment
 * overrides are process-wide, so the fixture resets them around each test. Events the store sends
 * are collected in calls_, where an empty list means that nothing was reported.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/platform/CryptoUtility.h"
#include "identity/platform/OSUtils.h"
#include "identity/storage/DataStorageFs.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"

namespace {

using namespace tarvo::ryx::internal;
namespace fs = std::filesystem;

// A scratch home and system root, and a fresh process-wide file store.
class FileStoreTest : public sdktest::SdkStorageTest {
protected:
    // Members are initialised before this body runs, so the next store is created with TRV_ROOT
    // already pointing into the scratch root.
    FileStoreTest() : rootEnv_("TRV_ROOT", root_.path()) { DataStorageFs::ResetInstance(); }
    ~FileStoreTest() override {
        // Runs before the members are destroyed, so the store is reset while the scratch root
        // still exists. Clearing the overrides here also covers a test that an ASSERT ended early.
        DataStorageFs::ResetInstance();
        RyxDeploymentSettings::clearOverridesForTesting();
    }

    // The result ends in a slash, so callers append a file name directly.
    std::string folder() const {
        return home_.path() + "/Library/Group Containers/" + kRyxApplicationGroupId + "/";
    }
    // Writes a file of the store's folder (made first) before the store reads it.
    void put(const std::string& name, const std::string& content) const {
        fs::create_directories(folder());
        lftest::WriteFile(folder() + name, content);
    }
    void putMachineFlags(const std::string& content) const {
        const std::string dir = root_.path() + "/Library/Application Support/Tarvo/RYX";
        fs::create_directories(dir);
        lftest::WriteFile(dir + "/" + DataStorageFs::kLocalFlagsFile, content);
    }
    // The store as a new process would see it.
    static DataStorageFs* fresh() {
        DataStorageFs::ResetInstance();
        return DataStorageFs::GetInstance();
    }

    // Must stay declared before rootEnv_, whose initialiser uses its path; members are built in
    // declaration order.
    lftest::ScratchDir root_;
    lftest::ScopedEnv rootEnv_;
};

using FileStoreItems = FileStoreTest;
using FileStoreAttributes = FileStoreTest;
using FileStoreLocalFlags = FileStoreTest;
using FileStoreServerFlags = FileStoreTest;
using FileStoreCapability = FileStoreTest;
using FileStoreTimes = FileStoreTest;

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte above 0x7f read as a negative char would give a negative
    // index. 0xab gives digits[10] and digits[11], so "ab".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string RunAndRead(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // A command that cannot be started yields an empty string, which then fails the caller's
    // comparison.
    if (!pipe) return out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST_F(FileStoreItems, ValueIsStoredAsBase64OfTheSharedCipher) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    ASSERT_EQ(store->SaveItemToFsStorage("R", "K", "abc", nullptr), SecureStorageSuccess);

    const std::string text = lftest::ReadFile(folder() + "R");
    const std::string cipher = CryptoUtility().Base64Decode(text);
    // Three bytes are padded to one 16-byte AES block, so the size also shows that nothing else,
    // such as a header, is stored with the cipher text.
    EXPECT_EQ(cipher.size(), 16u);
    EXPECT_EQ(cipher.find("abc"), std::string::npos);
    EXPECT_EQ(text.find("abc"), std::string::npos);
    // The suite's other programs read the same bytes with the standard tools.
    const std::string key = RyxDeploymentSettings::get(RyxDeploymentSettings::kFileStoreKey);
    // AES-256 takes 32 key bytes, which Hex turns into the 64 digits that openssl expects after
    // -K.
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(RunAndRead("base64 -d '" + folder() + "R' | openssl enc -d -aes-256-cbc -K " + Hex(key) +
                         " -iv 00000000000000000000000000000000"),
              "abc");

    std::string value;
    EXPECT_EQ(store->GetItemFromFsStorage("R", "other", value, nullptr), SecureStorageSuccess);
    EXPECT_EQ(value, "abc") << "the key takes no part in the file";
    struct stat st;
    ASSERT_EQ(stat(folder().c_str(), &st), 0);
    // Only the owner may enter the folder that the store made.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(FileStoreItems, UndecryptableItemsGive13AndStayAsTheyWere) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    ASSERT_EQ(store->SaveItemToFsStorage("R", "K", "abc", nullptr), SecureStorageSuccess);
    const std::string stored = lftest::ReadFile(folder() + "R");

    // This key has the right length of 32 too, so the read fails on the content and not on a key
    // of the wrong size.
    RyxDeploymentSettings::overrideForTesting(RyxDeploymentSettings::kFileStoreKey,
                                              "another-key-of-32-characters-xyz");
    std::string value;
    EXPECT_EQ(store->GetItemFromFsStorage("R", "K", value, nullptr), SecureStorageDecryptionFailed);
    // The real key must be back before the damaged texts are tried, or they would fail because of
    // the key alone.
    RyxDeploymentSettings::clearOverridesForTesting();

    // The cases are an empty file, text that is not base64, a cut cipher text and valid base64
    // that is too short. Cutting 4 of the 24 characters leaves 20, which decode to 15 bytes, one
    // short of a block; the last text gives only 3 bytes.
    const std::string damaged[] = {"", "not base64 at all!", stored.substr(0, stored.size() - 4), "QUJD"};
    for (const std::string& text : damaged) {
        put("D", text);
        EXPECT_EQ(store->GetItemFromFsStorage("D", "K", value, nullptr), SecureStorageDecryptionFailed) << text;
        // A failed read must neither delete nor rewrite the file, so an item stays readable once
        // the right key is back.
        EXPECT_EQ(lftest::ReadFile(folder() + "D"), text);
    }
    EXPECT_EQ(lftest::ReadFile(folder() + "R"), stored);
    EXPECT_FALSE(calls_.empty()) << "failed reads are reported";
}

TEST_F(FileStoreItems, NamesThatAreNotPlainFileNamesAreRefused) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    std::string value;
    for (const std::string name : {"../escape", "a/b", "..", "."}) {
        EXPECT_EQ(store->SaveItemToFsStorage(name, "K", "abc", nullptr), SecureStorageInvalidInput) << name;
        EXPECT_EQ(store->GetItemFromFsStorage(name, "K", value, nullptr), SecureStorageInvalidInput) << name;
        EXPECT_EQ(store->DeleteItemFromFsStorage(name, "K"), SecureStorageInvalidInput) << name;
        // The lock path has no status to return, so an empty string stands for the refusal.
        EXPECT_EQ(store->GetSyncLockFilePath(name), "") << name;
    }
    // This is where "../escape" would land, one level above the store's folder.
    EXPECT_FALSE(fs::exists(home_.path() + "/Library/Group Containers/escape"));
    EXPECT_EQ(store->GetSyncLockFilePath("R"), folder() + DataStorageFs::kSyncLockFolder + "/R");
    // Asking for a lock path also creates the lock folder, so the caller can open the lock file
    // straight away.
    EXPECT_TRUE(fs::is_directory(folder() + DataStorageFs::kSyncLockFolder));
}

// Each thread uses its own item name, so this is about sharing one store object and not about
// contention for one file.
TEST_F(FileStoreItems, ThreadsSaveAndReadAtOnce) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // counter is shared and therefore atomic.
        threads.emplace_back([&, t] {
            const std::string name = "T" + std::to_string(t);
            std::string value;
            if (store->SaveItemToFsStorage(name, "K", name, nullptr) != SecureStorageSuccess ||
                store->GetItemFromFsStorage(name, "K", value, nullptr) != SecureStorageSuccess || value != name) {
                ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(FileStoreAttributes, CompanionItemHoldsTheListBothWays) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    // The space and the slash are there to show that such characters survive the round trip.
    const StorageAttributes attributes{{"a", "b c"}, {"x", "y/z"}};
    ASSERT_EQ(store->SaveItemToFsStorage("R", "K", "abc", &attributes), SecureStorageSuccess);
    ASSERT_TRUE(fs::exists(folder() + "R_ATTRIBUTES"));
    // In form-style text "b c" would appear as "b+c", so finding it would mean that the list was
    // stored in the clear.
    EXPECT_EQ(lftest::ReadFile(folder() + "R_ATTRIBUTES").find("b+c"), std::string::npos) << "encrypted";

    StorageAttributes read;
    std::string value;
    EXPECT_EQ(store->GetItemFromFsStorage("R", "K", value, &read), SecureStorageSuccess);
    EXPECT_EQ(read, attributes);

    // Without a list, and with a companion that cannot be read, the item still reads.
    put("R_ATTRIBUTES", "garbage");
    EXPECT_EQ(store->GetItemFromFsStorage("R", "K", value, nullptr), SecureStorageSuccess);
    EXPECT_EQ(lftest::ReadFile(folder() + "R_ATTRIBUTES"), "garbage");
    StorageAttributes none;
    // A damaged companion costs only the attributes: the read still succeeds and the list stays
    // empty.
    EXPECT_EQ(store->GetItemFromFsStorage("R", "K", value, &none), SecureStorageSuccess);
    EXPECT_TRUE(none.empty());
}

TEST_F(FileStoreAttributes, RefusedSavesLeaveNoFileBehind) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    const StorageAttributes attributes{{"a", "b"}};
    // "_ATTRIBUTES" adds 11 characters, and 250 + 11 = 261 is over the limit of 255 for a name.
    const std::string longName(250, 'n');  // fits alone, not with the companion's suffix
    EXPECT_EQ(store->SaveItemToFsStorage(longName, "K", "abc", &attributes), SecureStorageInvalidInput);
    // The item must not be left on disk without its companion, so a companion name that does not
    // fit refuses the whole save.
    EXPECT_FALSE(fs::exists(folder() + longName));
    EXPECT_EQ(store->SaveItemToFsStorage(longName, "K", "abc", nullptr), SecureStorageSuccess);

    const StorageAttributes tooLong{{"a", std::string(257, 'v')}};
    struct Case {
        std::string name, key, value;
        const StorageAttributes* attributes;
    };
    // Each row breaks one rule: an empty value, key or name, an attribute value of 257 bytes where
    // 256 are allowed, and a value one byte over 512000.
    const Case refused[] = {
        {"E", "K", "", nullptr},
        {"E", "", "abc", nullptr},
        {"", "K", "abc", nullptr},
        {"E", "K", "abc", &tooLong},
        {"E", "K", std::string(512001, 'v'), nullptr},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(store->SaveItemToFsStorage(c.name, c.key, c.value, c.attributes), SecureStorageInvalidInput)
            << c.key << " " << c.value.size();
    }
    EXPECT_FALSE(fs::exists(folder() + "E"));
}

TEST_F(FileStoreAttributes, DeleteRemovesBothAndALeftOverCompanion) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    const StorageAttributes attributes{{"a", "b"}};
    ASSERT_EQ(store->SaveItemToFsStorage("R", "K", "abc", &attributes), SecureStorageSuccess);
    EXPECT_EQ(store->DeleteItemFromFsStorage("R", "K"), SecureStorageSuccess);
    EXPECT_FALSE(fs::exists(folder() + "R"));
    EXPECT_FALSE(fs::exists(folder() + "R_ATTRIBUTES"));

    put("M_ATTRIBUTES", "left over");
    // The main item alone decides the status, so the delete reports not found although it did
    // remove the companion.
    EXPECT_EQ(store->DeleteItemFromFsStorage("M", "K"), SecureStorageItemNotFound);
    EXPECT_FALSE(fs::exists(folder() + "M_ATTRIBUTES"));
    std::string value;
    EXPECT_EQ(store->GetItemFromFsStorage("M", "K", value, nullptr), SecureStorageItemNotFound);
    EXPECT_TRUE(calls_.empty()) << "a missing item is no failure";
}

TEST_F(FileStoreLocalFlags, OverrideListsSwitchTheStoreOff) {
    // feature is the expected IsFeatureSupported and legacy the expected IsLegacyStorageSupported;
    // without any matching flag both are true.
    struct Case {
        std::string flags;
        bool feature;
        bool legacy;
    };
    const Case cases[] = {
        {R"({"MAC_FS_OVERRIDE":"1\\.36\\..*,1\\.37\\..*"})", false, true},
        {R"({"MAC_FS_OVERRIDE":"1\\.36\\..*"})", true, true},
        {R"({"MAC_FS_OVERRIDE":"1(,1\\.37\\..*"})", false, true},  // a broken entry hides no other
        // The full enable is not looked at once the override matched.
        {R"({"MAC_FS_OVERRIDE":"1\\.37\\..*","MAC_FS_FULL_ENABLE":".*"})", false, true},
        {R"({"MAC_FS_OVERRIDE":"2\\..*","MAC_FS_FULL_ENABLE":"1\\.37\\.0\\.8"})", true, false},
        {R"({"MAC_FS_OVERRIDE":["1\\.37\\..*"],"MAC_FS_FULL_ENABLE":{"a":".*"}})", true, true},
        {R"(["MAC_FS_OVERRIDE"])", true, true},
        {R"({"MAC_FS_OVERRIDE":1.37})", true, true},
        {"not json", true, true},
    };
    for (const Case& c : cases) {
        put(DataStorageFs::kLocalFlagsFile, c.flags);
        DataStorageFs* store = fresh();
        EXPECT_EQ(store->IsFeatureSupported(), c.feature) << c.flags;
        EXPECT_EQ(store->IsLegacyStorageSupported(), c.legacy) << c.flags;
    }
}

TEST_F(FileStoreLocalFlags, BrokenPatternChangesNothingAndLogsOneLine) {
    put(DataStorageFs::kLocalFlagsFile, R"({"MAC_FS_OVERRIDE":"1("})");
    // The log may already hold such lines, so the test compares counts instead of expecting
    // exactly one.
    const size_t before = count(sdkLog(), "not a usable pattern");
    DataStorageFs* store = fresh();
    EXPECT_TRUE(store->IsFeatureSupported());
    EXPECT_EQ(count(sdkLog(), "not a usable pattern"), before + 1);
}

TEST_F(FileStoreLocalFlags, MachineWideFileIsTheFallback) {
    putMachineFlags(R"({"MAC_FS_FULL_ENABLE":"1\\.37\\..*"})");
    EXPECT_FALSE(fresh()->IsLegacyStorageSupported());
    // A file in the store's folder wins over the machine-wide one.
    put(DataStorageFs::kLocalFlagsFile, "{}");
    // An empty object is enough to hide the machine-wide full enable, so the two files are not
    // merged.
    EXPECT_TRUE(fresh()->IsLegacyStorageSupported());
}

TEST_F(FileStoreServerFlags, KeptOverrideTakesEffectAtTheNextSetFsFlags) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    store->ProcessFsFlags(R"({"MAC_FS_OVERRIDE":"1x37x0x8","other":"1"})");
    Json::Value kept;
    ASSERT_TRUE(DataStorageFs::Deserialize(lftest::ReadFile(folder() + DataStorageFs::kServerFlagsFile), kept));
    EXPECT_EQ(kept.getMemberNames(), std::vector<std::string>{"MAC_FS_OVERRIDE"});
    EXPECT_EQ(kept["MAC_FS_OVERRIDE"].asString(), "1\\.37\\.0\\.8");
    // ProcessFsFlags only writes the file; the running store changes its answer at SetFsFlags.
    EXPECT_TRUE(store->IsFeatureSupported());
    store->SetFsFlags();
    EXPECT_FALSE(store->IsFeatureSupported());
    // Flags never switch the store on again.
    store->ProcessFsFlags(R"({"MAC_FS_OVERRIDE":"9"})");
    store->SetFsFlags();
    // The new override "9" does not match this version, yet the store stays off: a miss leaves the
    // earlier state alone.
    EXPECT_FALSE(store->IsFeatureSupported());
}

TEST_F(FileStoreServerFlags, TextsWithoutAnOverrideWriteNothing) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    // The word null counts as no flags in any mix of cases, and so do empty text, broken JSON, an
    // array and an object without the override.
    for (const std::string text : {"NULL", "null", "nUlL", "", "not json", "[1]", R"({"MAC_FS_FULL_ENABLE":".*"})"}) {
        store->ProcessFsFlags(text);
        EXPECT_FALSE(fs::exists(folder() + DataStorageFs::kServerFlagsFile)) << text;
    }
    // The full enable of the server file does nothing.
    put(DataStorageFs::kServerFlagsFile, R"({"MAC_FS_FULL_ENABLE":".*"})");
    store->SetFsFlags();
    EXPECT_TRUE(store->IsLegacyStorageSupported());
    EXPECT_TRUE(store->IsFeatureSupported());
}

TEST_F(FileStoreServerFlags, LockedOffStoreKeepsNoServerFlags) {
    // The marker works by its presence, since the file is empty.
    put(DataStorageFs::kLegacyFallbackFile, "");
    DataStorageFs* store = fresh();
    store->ProcessFsFlags(R"({"MAC_FS_OVERRIDE":"1x37x0x8"})");
    EXPECT_FALSE(fs::exists(folder() + DataStorageFs::kServerFlagsFile));
}

TEST_F(FileStoreCapability, LeadingTwoSwitchesLegacyStorageOff) {
    struct Case {
        const char* content;  // null: no file
        bool legacy;
    };
    // The number at the start of the text decides: white space and leading zeros are skipped and
    // anything after it is ignored, so "02" and " 2 and more" both count as 2. "-2" does not, and
    // a number too large to hold leaves legacy storage on.
    const Case cases[] = {{"2", false}, {"2\n", false}, {"02", false}, {" 2 and more", false}, {"3", true},
                          {"abc", true}, {"", true},     {"-2", true},  {"99999999999999999999", true},
                          {nullptr, true}};
    for (const Case& c : cases) {
        std::error_code ignored;
        // Without this the last row, which writes no file, would read the one left by the row
        // before it.
        fs::remove(folder() + DataStorageFs::kCapabilityFile, ignored);
        if (c.content) put(DataStorageFs::kCapabilityFile, c.content);
        DataStorageFs* store = fresh();
        EXPECT_EQ(store->IsLegacyStorageSupported(), c.legacy) << (c.content ? c.content : "(none)");
    }
    // The capability file switches legacy storage on again at SetFsFlags.
    put(DataStorageFs::kCapabilityFile, "2");
    DataStorageFs* store = fresh();
    // The running store has already seen the 2 and does not notice the change until SetFsFlags
    // reads the file again.
    put(DataStorageFs::kCapabilityFile, "1");
    store->SetFsFlags();
    EXPECT_TRUE(store->IsLegacyStorageSupported());
}

TEST_F(FileStoreCapability, FallbackMarkerLocksTheStoreOff) {
    put(DataStorageFs::kLegacyFallbackFile, "");
    DataStorageFs* store = fresh();
    EXPECT_FALSE(store->IsFeatureSupported());
    // While the store is locked off, an explicit request to enable it has no effect.
    store->SetFeatureSupported(true);
    EXPECT_FALSE(store->IsFeatureSupported());
    fs::remove(folder() + DataStorageFs::kLegacyFallbackFile);
    store->SetFsFlags();
    // The lock outlives the marker: removing the file and applying the flags again does not lift
    // it for this store object.
    EXPECT_FALSE(store->IsFeatureSupported());
}

TEST_F(FileStoreCapability, OperatingModesTwoToFourLockTheStoreOff) {
    for (int mode : {1, 2, 3, 4, 5}) {
        // The mode is set before the store is created; the request below to enable it then works
        // only for modes 1 and 5.
        RYXLibFactory::GetInstance()->SetOperatingMode(OperatingMode(mode));
        DataStorageFs* store = fresh();
        store->SetFeatureSupported(true);
        EXPECT_EQ(store->IsFeatureSupported(), mode < 2 || mode > 4) << mode;
    }
    // The factory is shared by the whole process, so a mode left behind would lock off the stores
    // of later tests.
    RYXLibFactory::GetInstance()->SetOperatingMode(std::nullopt);
}

TEST_F(FileStoreTimes, ModificationTimeInMicroseconds) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    // Starts at 7 so that the check below can tell an untouched output from one reset to zero.
    std::chrono::microseconds modified{7};
    long long error = 0;
    EXPECT_EQ(store->GetLastModifiedTime("R", "K", modified, error), SecureStorageItemNotFound);
    // 2 is ENOENT, the system's error for a missing file.
    EXPECT_EQ(error, 2);
    EXPECT_EQ(modified.count(), 7);

    ASSERT_EQ(store->SaveItemToFsStorage("R", "K", "abc", nullptr), SecureStorageSuccess);
    const struct utimbuf times{1700000000, 1700000000};
    ASSERT_EQ(utime((folder() + "R").c_str(), &times), 0);
    error = 0;
    EXPECT_EQ(store->GetLastModifiedTime("R", "K", modified, error), SecureStorageSuccess);
    // The whole second 1700000000 becomes 1700000000000000 microseconds, which needs 64 bits;
    // hence the LL.
    EXPECT_EQ(modified.count(), 1700000000LL * 1000 * 1000);
}

TEST_F(FileStoreTimes, FailingFolderLookupIsAnsweredAndRetried) {
    fs::create_directories(home_.path() + "/Library");
    const std::string groups = home_.path() + "/Library/Group Containers";
    // A plain file where the folder's parent should be makes creating the folder fail, even for a
    // user whom permissions do not stop.
    lftest::WriteFile(groups, "in the way");
    DataStorageFs* store = fresh();
    EXPECT_EQ(store->GetFsStorageFolderLocation(), "");

    const StorageAttributes attributes{{"a", "b"}};
    std::string value;
    StorageAttributes read;
    std::chrono::microseconds modified{};
    long long error = 0;
    const std::function<SecureStorageStatus()> operations[] = {
        [&] { return store->SaveItemToFsStorage("R", "K", "abc", &attributes); },
        [&] { return store->GetItemFromFsStorage("R", "K", value, &read); },
        [&] { return store->DeleteItemFromFsStorage("R", "K"); },
        [&] { return store->GetLastModifiedTime("R", "K", modified, error); },
    };
    for (const auto& operation : operations) {
        // Each operation must try the folder again and send its own single event, so earlier ones
        // are dropped first.
        calls_.clear();
        EXPECT_EQ(operation(), SecureStorageOsError);
        ASSERT_EQ(calls_.size(), 1u);
        const auto event = head(calls_[0]);
        ASSERT_EQ(event.size(), 6u);
        EXPECT_EQ(event[0], "400");
        EXPECT_EQ(event[1], "503");
        EXPECT_NE(event[3].find("Failed in SetFsStorageFolderLocation|"), std::string::npos) << event[3];
    }
    // An empty folder joined with the name would give the relative path "R", so a store that
    // carried on would write to the current directory.
    EXPECT_FALSE(fs::exists("R")) << "nothing lands in the working folder";

    // Once the folder can be made, the next operation finds it.
    fs::remove(groups);
    calls_.clear();
    // The same store object recovers without a reset, so a failed lookup is not remembered.
    EXPECT_EQ(store->SaveItemToFsStorage("R", "K", "abc", nullptr), SecureStorageSuccess);
    EXPECT_EQ(store->GetFsStorageFolderLocation(), folder());
    EXPECT_TRUE(calls_.empty());
}

TEST_F(FileStoreTimes, ReadFailuresAreReportedAsReads) {
    DataStorageFs* store = DataStorageFs::GetInstance();
    std::string value;
    EXPECT_EQ(store->GetItemFromFsStorage("R", "K", value, nullptr), SecureStorageItemNotFound);
    EXPECT_TRUE(calls_.empty());
    put("R", "QUJD");
    EXPECT_EQ(store->GetItemFromFsStorage("R", "K", value, nullptr), SecureStorageDecryptionFailed);
    size_t items = 0;
    for (const auto& call : calls_) {
        // Other kinds of event may accompany the failure; only the item events are counted, and
        // there must be exactly one.
        if (call.kind != "storage-item") continue;
        ++items;
        ASSERT_GE(call.arguments.size(), 2u);
        EXPECT_EQ(call.arguments[0], "K");
        EXPECT_EQ(call.arguments[1], "2");
    }
    EXPECT_EQ(items, 1u);
}

}  // namespace

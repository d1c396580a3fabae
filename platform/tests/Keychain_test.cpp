/*
 * Drives the keychain calls against a store below a scratch home and checks both the statuses they
 * answer and the files they leave or don't leave. The fixture redirects the console home and
 * resets the library's in-process state around a test, while its save and read helpers wrap
 * creating and looking up an item of service "S". Several tests change the store, its folder or
 * its key on disk between calls, and a reset then plays the part of a process restart.
 */
#include "platform/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/ScratchDir.h"

namespace {

namespace kc = platform::keychain;
namespace fs = std::filesystem;

class KeychainStandIn : public ::testing::Test {
protected:
    // The environment is already redirected when the body runs, because members are initialised
    // first. The reset drops state and call counts an earlier test left in the process.
    KeychainStandIn() : homeEnv_("TRV_CONSOLE_HOME", home_.path()), noBus_("DBUS_SESSION_BUS_ADDRESS") {
        kc::ResetForTesting();
    }
    // Runs before the members are destroyed, so the library lets go of the store while the scratch
    // folder and its environment still exist.
    ~KeychainStandIn() override { kc::ResetForTesting(); }

    std::string folder() const { return home_.path() + "/Library/Keychains"; }
    // Asking for the user domain's default keychain is what brings the store into being, so a
    // refused store shows up as that call's status and no item is tried. The result of the
    // creation is kept aside until both references are released.
    static kc::OSStatus save(const std::string& account, const std::string& data) {
        kc::Keychain* keychain = nullptr;
        const kc::OSStatus status = kc::CopyDomainDefault(kc::DomainUser, &keychain);
        if (status != kc::kSuccess) return status;
        kc::Access* access = nullptr;
        kc::AccessCreate("test", &access);
        const kc::OSStatus created = kc::CreateFromContent(keychain, "S", account, kc::kTypeNote, data, access);
        kc::Release(access);
        kc::Release(keychain);
        return created;
    }
    static kc::OSStatus read(const std::string& account, std::string& data) {
        return kc::CopyMatching("S", account, &data, nullptr, nullptr);
    }

    // Must stay the first member: homeEnv_ is built from its path. Destruction runs the other way,
    // so the variables are restored before the folder goes.
    lftest::ScratchDir home_;
    lftest::ScopedEnv homeEnv_;
    lftest::ScopedUnsetEnv noBus_;
};

TEST_F(KeychainStandIn, ItemsKeepKeychainSemantics) {
    std::string data;
    EXPECT_EQ(read("A", data), kc::kItemNotFound);
    EXPECT_FALSE(fs::exists(folder())) << "a read creates no store";
    ASSERT_EQ(save("A", "one"), kc::kSuccess);
    // A second create for the same service and account must not overwrite; the "one" read below
    // proves the first data survived.
    EXPECT_EQ(save("A", "two"), kc::kDuplicateItem);
    ASSERT_EQ(read("A", data), kc::kSuccess);
    EXPECT_EQ(data, "one");

    kc::ItemRef* item = nullptr;
    kc::ItemAttributes before;
    ASSERT_EQ(kc::CopyMatching("S", "A", nullptr, &before, &item), kc::kSuccess);
    ASSERT_EQ(kc::ModifyAttributesAndData(item, kc::kTypeNote, "three"), kc::kSuccess);
    kc::ItemAttributes after;
    ASSERT_EQ(kc::CopyMatching("S", "A", &data, &after, nullptr), kc::kSuccess);
    EXPECT_EQ(data, "three");
    EXPECT_EQ(after.type, kc::kTypeNote);
    EXPECT_EQ(after.created, before.created);
    // Strictly greater, though the change follows the creation at once: a modification time in
    // whole seconds, taken plainly from the clock, would usually tie here.
    EXPECT_GT(after.modified, before.modified);

    // The access list set on the item is recorded with it.
    kc::Access* access = nullptr;
    ASSERT_EQ(kc::CopyAccess(item, &access), kc::kSuccess);
    std::vector<kc::Acl*> entries;
    ASSERT_EQ(kc::AccessCopyAclList(access, entries), kc::kSuccess);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(kc::AclSetContents(access, entries[0], {"/Applications/A.app"}, "test", 0x40), kc::kSuccess);
    kc::Release(access);
    // Fetched anew after the release, so the values checked come from the item and not from the
    // copy that was just edited.
    ASSERT_EQ(kc::CopyAccess(item, &access), kc::kSuccess);
    EXPECT_EQ(access->entries.at(0).applications, std::vector<std::string>{"/Applications/A.app"});
    EXPECT_EQ(access->entries.at(0).promptSelector, 0x40u);
    kc::Release(access);

    EXPECT_EQ(kc::Delete("S", "A"), kc::kSuccess);
    EXPECT_EQ(kc::Delete("S", "A"), kc::kItemNotFound);
    // The reference outlives the deleted item. Using it answers "not found" instead of bringing
    // the item back, and it still has to be released.
    EXPECT_EQ(kc::ModifyAttributesAndData(item, kc::kTypeNote, "x"), kc::kItemNotFound);
    kc::Release(item);
}

// A store file that cannot be used answers a non-zero status and nothing is
// put in its place.
TEST_F(KeychainStandIn, UnusableStoreFilesAreRefused) {
    // Each entry spoils one thing and keeps the rest in order, so the refusal can only come from
    // that one. The damaged file has mode 0600, for instance, and the file open to others is
    // empty, which SQLite by itself would take for a new database.
    const struct {
        const char* name;
        std::function<void(const std::string& folder, const std::string& db)> spoil;
    } cases[] = {
        {"link", [](const std::string& f, const std::string& db) { fs::create_symlink(f + "/elsewhere.db", db); }},
        {"damaged", [](const std::string&, const std::string& db) { lftest::WriteFile(db, std::string(4096, 'x')); ::chmod(db.c_str(), 0600); }},
        {"folder", [](const std::string&, const std::string& db) { fs::create_directory(db); }},
        {"open to others", [](const std::string&, const std::string& db) { lftest::WriteFile(db, ""); ::chmod(db.c_str(), 0644); }},
        {"shared folder", [](const std::string& f, const std::string&) { ::chmod(f.c_str(), 0770); }},
        {"linked folder", [](const std::string& f, const std::string&) {
             fs::rename(f, f + ".real");
             fs::create_directory_symlink(f + ".real", f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Modes and links from the previous case must not leak into the next, so the folder is
        // rebuilt before it is spoiled.
        fs::remove_all(folder());
        fs::remove_all(folder() + ".real");
        fs::create_directories(folder());
        ::chmod(folder().c_str(), 0700);
        const std::string db = folder() + "/trv-user.db";
        c.spoil(folder(), db);
        kc::Keychain* keychain = nullptr;
        EXPECT_NE(kc::CopyDomainDefault(kc::DomainUser, &keychain), kc::kSuccess);
        EXPECT_EQ(keychain, nullptr);
        std::string data;
        const kc::OSStatus status = read("A", data);
        EXPECT_NE(status, kc::kSuccess);
        // "Not found" would be the wrong refusal: a caller would take it as leave to create the
        // item anew.
        EXPECT_NE(status, kc::kItemNotFound);
        // SQLite opening the dangling link would create its target, so this file's absence shows
        // that the link was not followed.
        EXPECT_FALSE(fs::exists(folder() + "/elsewhere.db"));
        EXPECT_FALSE(fs::exists(folder() + "/trv-user.key"));
    }
}

TEST_F(KeychainStandIn, AKeyThatCannotBeReachedIsNeverReplaced) {
    ASSERT_EQ(save("A", "one"), kc::kSuccess);
    EXPECT_EQ(kc::KeyHolder(kc::DomainUser), "file");
    const std::string key = folder() + "/trv-user.key";
    const std::string saved = lftest::ReadFile(key);
    fs::remove(key);
    // Without the reset a key still held in memory could answer, and the loss of the file would go
    // unnoticed.
    kc::ResetForTesting();  // a new process
    std::string data;
    EXPECT_EQ(read("A", data), kc::kInteractionNotAllowed);
    // Saving is refused as well. A fresh key made here would leave "A" unreadable for good, even
    // once the old key came back.
    EXPECT_EQ(save("B", "two"), kc::kInteractionNotAllowed);
    EXPECT_FALSE(fs::exists(key));
    // A key of another store does not open the items either.
    lftest::WriteFile(key, std::string(32, 'k'));
    ::chmod(key.c_str(), 0600);
    EXPECT_EQ(read("A", data), -26275);
    lftest::WriteFile(key, saved);
    // Starts over so that nothing remembered from the wrong key plays a part; "A" then opens with
    // its old data, so the failed attempts did not harm it.
    kc::ResetForTesting();
    EXPECT_EQ(read("A", data), kc::kSuccess);
    EXPECT_EQ(data, "one");
}

TEST_F(KeychainStandIn, OnlyItsOwnerMakesAUsersKeychain) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a root process whose console user is someone else";
    lftest::ScopedEnv other("TRV_CONSOLE_USER", "nobody");
    kc::Keychain* keychain = nullptr;
    EXPECT_EQ(kc::CopyDomainDefault(kc::DomainUser, &keychain), kc::kNoDefaultKeychain);
    EXPECT_EQ(save("A", "one"), kc::kNoDefaultKeychain);
    // Root must not leave a folder of its own making in another user's home.
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(KeychainStandIn, InjectedFaultsAnswerAndCount) {
    // The fault covers two calls. The third reaches the real delete, which finds no item, and the
    // counter includes the faulted calls: 2 + 1 = 3.
    kc::InjectStatus(kc::Op::Delete, -34, 2);
    EXPECT_EQ(kc::Delete("S", "A"), -34);
    EXPECT_EQ(kc::Delete("S", "A"), -34);
    EXPECT_EQ(kc::Delete("S", "A"), kc::kItemNotFound);
    EXPECT_EQ(kc::CallCount(kc::Op::Delete), 3u);
}


// Threads that open a new store at once and write to it all get through:
// SQLite answers busy at once, without waiting, where two connections could
// deadlock, so the store's set-up and key making wait that out themselves.
TEST_F(KeychainStandIn, ConnectionsOpeningANewStoreAtOnceAllGetThrough) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // The race exists only while there is no store yet, so each round removes it and forgets
        // any open connection.
        fs::remove_all(folder());
        kc::ResetForTesting();
        constexpr int kThreads = 12;
        // Sized before the threads start: each one writes its own element and the vector never
        // moves. Accounts differ ("A0" to "A11"), so a duplicate cannot explain a failure, and the
        // results are read after the joins.
        std::vector<kc::OSStatus> status(kThreads, kc::kSuccess);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&status, i] { status[i] = save("A" + std::to_string(i), "x"); });
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < kThreads; ++i) EXPECT_EQ(status[i], kc::kSuccess) << i;
    }
}

}  // namespace

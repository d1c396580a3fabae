#include "identity/platform/UserPrincipalManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "identity/frame/RYXLibFactory.h"
#include "identity/platform/StringUtils.h"
#include "identity/platform/tests/UserRecordTestEnv.h"

namespace {

using namespace tarvo::ryx::internal;
namespace kc = platform::keychain;
namespace fs = std::filesystem;
using E = UserPrincipalStoredEntity;

const char* const kAccess = "{\"access_token\":\"a\"}";

class ManagerTest : public sdktest::UserRecordTest {
protected:
    static std::unique_ptr<UserPrincipalManager> manager() {
        return RYXLibFactory::GetInstance()->GetUserPrincipalManager();
    }
    static std::unique_ptr<UserPrincipalEntity> read(PrincipalMgrOperationStatus& status) {
        return manager()->GetUserPrincipal(status);
    }
    static SecureStorageStatus storedProfile(std::string& value) {
        return storage()->GetUserProfileInfo(value);
    }
};

class UserRecordManager : public ManagerTest {};
class UserProfileStore : public ManagerTest {};
class FactoryIdentifier : public ManagerTest {};

TEST_F(UserRecordManager, SaveAndReadBack) {
    const std::string token = sdktest::DeviceToken("u-7");
    ASSERT_EQ(manager()->SaveUserPrincipal(token, "id-1", false, kAccess), PrincipalMgrSuccess);
    EXPECT_EQ(recorded().at(1), "--updateidentity");

    PrincipalMgrOperationStatus status = PrincipalMgrStoreFailed;
    const std::unique_ptr<UserPrincipalEntity> entity = read(status);
    ASSERT_TRUE(entity);
    EXPECT_EQ(status, PrincipalMgrSuccess);
    EXPECT_EQ(entity->GetIdentifierForOZMInteraction(), "id-1");
    EXPECT_EQ(entity->GetDeviceToken(), token);
    EXPECT_EQ(entity->GetUserId(), "u-7");
    EXPECT_EQ(entity->GetId(), "RYX_CREATOR_ID");

    // The item holds the five members, the identifier only encrypted.
    std::string stored;
    ASSERT_EQ(storedRecord(stored), SecureStorageSuccess);
    Json::Value root;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(stored.data(), stored.data() + stored.size(), &root, &errors));
    EXPECT_EQ(root.size(), 5u);
    const std::string encrypted = root[E::kIdentifierMember].asString();
    EXPECT_EQ(encrypted, entity->GetEncryptedIdentifierForOZMInteraction());
    EXPECT_FALSE(encrypted.empty());
    EXPECT_EQ(
        encrypted.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    EXPECT_NE(CryptoUtility().Base64Decode(encrypted), "id-1");
    EXPECT_EQ(stored.find("id-1"), std::string::npos);
    EXPECT_EQ(events("504") + events("505"), 0u);
}

TEST_F(UserRecordManager, ReadFailures) {
    PrincipalMgrOperationStatus status = PrincipalMgrSuccess;
    EXPECT_EQ(read(status), nullptr);
    EXPECT_EQ(status, PrincipalMgrNotFound);

    // The store's statuses as the manager answers them.
    const struct {
        std::string stored;
        kc::OSStatus os;
        PrincipalMgrOperationStatus status;
    } cases[] = {
        {"{\"" + std::string(E::kDeviceTokenMember) + "\":\"x\"}", 0, PrincipalMgrRecordUnreadable},
        {"not json", 0, PrincipalMgrRecordUnreadable},
        {"not json", -61, PrincipalMgrReadStorageDenied},
        {"not json", -34, PrincipalMgrReadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " " + std::to_string(c.os));
        putRecord(c.stored);
        if (c.os != 0) kc::InjectStatus(kc::Op::CopyMatching, c.os, 100);
        EXPECT_EQ(read(status), nullptr);
        EXPECT_EQ(status, c.status);
        kc::InjectStatus(kc::Op::CopyMatching, 0, 0);
    }
    // A record with a token the parser refuses.
    ASSERT_EQ(manager()->SaveUserPrincipal("only.two", "id-1", false, kAccess), PrincipalMgrSuccess);
    EXPECT_EQ(read(status), nullptr);
    EXPECT_EQ(status, PrincipalMgrRecordUnreadable);

    kc::InjectStatus(kc::Op::Create, -61, 100);
    kc::InjectStatus(kc::Op::Modify, -61, 100);
    EXPECT_EQ(manager()->SaveUserPrincipal(sdktest::DeviceToken("u"), "id-1", false, kAccess),
              PrincipalMgrWriteStorageDenied);
}

TEST_F(UserRecordManager, AnotherMachinesRecordIsNotFound) {
    ASSERT_EQ(manager()->SaveUserPrincipal(sdktest::DeviceToken("u-7"),
                                           "5c1b6e1e-3f0a-4d7e-9b1c-2a6f8e4d3c21", false, kAccess),
              PrincipalMgrSuccess);
    ::setenv("TRV_HW_SERIAL", "SER-2", 1);
    DeviceIdentifierManager::PruneCache();
    // The other key gives bytes that are not UTF-8: never someone else's identity.
    std::string before;
    ASSERT_EQ(storedRecord(before), SecureStorageSuccess);
    PrincipalMgrOperationStatus status = PrincipalMgrSuccess;
    EXPECT_EQ(read(status), nullptr);
    EXPECT_EQ(status, PrincipalMgrNotFound);
    std::string still;
    EXPECT_EQ(storedRecord(still), SecureStorageSuccess);
    EXPECT_EQ(still, before);
}

TEST_F(UserProfileStore, ProfilesNeedAProfileAndAnIdentifier) {
    EXPECT_EQ(manager()->SaveUserProfile("", "id-1"), PrincipalMgrProfileFailed);
    EXPECT_EQ(manager()->SaveUserProfile("profile", ""), PrincipalMgrProfileFailed);
    std::string value;
    EXPECT_EQ(storedProfile(value), SecureStorageItemNotFound);
}

TEST_F(UserProfileStore, SavedProfileReadsBackAndAnUnreadableOneIsDeleted) {
    ASSERT_EQ(
        manager()->SaveUserPrincipalAndProfile(sdktest::DeviceToken("u-7"), "{\"name\":\"Ada\"}", "id-1"),
        PrincipalMgrSuccess);
    std::string stored;
    ASSERT_EQ(storedProfile(stored), SecureStorageSuccess);
    EXPECT_EQ(stored.find("Ada"), std::string::npos);
    std::string profile;
    EXPECT_EQ(manager()->GetUserProfile(profile), PrincipalMgrSuccess);
    EXPECT_EQ(profile, "{\"name\":\"Ada\"}");

    // Without a readable record the profile cannot be read, and goes.
    putRecord("not json");
    profile = "kept";
    EXPECT_EQ(manager()->GetUserProfile(profile), PrincipalMgrProfileFailed);
    EXPECT_EQ(profile, "kept");
    EXPECT_EQ(storedProfile(stored), SecureStorageItemNotFound);
    EXPECT_EQ(manager()->GetUserProfile(profile), PrincipalMgrProfileFailed);
}

TEST_F(UserProfileStore, AFailedRecordSaveLeavesTheProfileAlone) {
    ASSERT_EQ(storage()->SaveUserProfileInfo("earlier"), SecureStorageSuccess);
    kc::InjectStatus(kc::Op::Modify, -34, 100);
    kc::InjectStatus(kc::Op::Create, -34, 100);
    EXPECT_EQ(manager()->SaveUserPrincipalAndProfile(sdktest::DeviceToken("u"), "new", "id-1"),
              PrincipalMgrStoreFailed);
    kc::ResetForTesting();
    std::string stored;
    ASSERT_EQ(storedProfile(stored), SecureStorageSuccess);
    EXPECT_EQ(stored, "earlier");
}

TEST_F(UserProfileStore, AnEmptyIdentifierStoresTheFactorysOne) {
    const std::string current = RYXLibFactory::GetInstance()->GetIdentifierForOZMInteraction(true);
    ASSERT_EQ(current.size(), 36u);
    ASSERT_EQ(manager()->SaveUserPrincipal(sdktest::DeviceToken("u-7"), "", false, kAccess),
              PrincipalMgrSuccess);
    PrincipalMgrOperationStatus status = PrincipalMgrStoreFailed;
    const std::unique_ptr<UserPrincipalEntity> entity = read(status);
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->GetIdentifierForOZMInteraction(), current);
}

TEST_F(FactoryIdentifier, KeptUntilTheStoredRecordNamesAnother) {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const std::string first = factory->GetIdentifierForOZMInteraction(true);
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(factory->GetIdentifierForOZMInteraction(true), first);
    // Without a stored record the kept one stays too.
    EXPECT_EQ(factory->GetIdentifierForOZMInteraction(false), first);
    EXPECT_EQ(events("448"), 0u);

    ASSERT_EQ(manager()->SaveUserPrincipal(sdktest::DeviceToken("u-7"), "other-id", false, kAccess),
              PrincipalMgrSuccess);
    EXPECT_EQ(factory->GetIdentifierForOZMInteraction(false), "other-id");
    EXPECT_EQ(factory->GetIdentifierForOZMInteraction(true), "other-id");
    ASSERT_EQ(events("448"), 1u);
    for (const RyxIngestCall& call : calls_) {
        if (call.arguments.empty() || call.arguments[0] != "448") continue;
        ASSERT_GE(call.arguments.size(), 5u);
        EXPECT_EQ(call.arguments[1], "508");
        EXPECT_EQ(call.arguments[2], "-1");
        for (const std::string& argument : call.arguments) {
            EXPECT_EQ(argument.find(first), std::string::npos);
            EXPECT_EQ(argument.find("other-id"), std::string::npos);
        }
    }
    EXPECT_EQ(sdkLog().find(first), std::string::npos);
    EXPECT_EQ(sdkLog().find("other-id"), std::string::npos);
}

TEST_F(FactoryIdentifier, DeleteSignsTheRecordsUserOut) {
    ASSERT_EQ(manager()->SaveUserPrincipal(sdktest::DeviceToken("u-7"), "id-1", false, kAccess),
              PrincipalMgrSuccess);
    ASSERT_EQ(recorded().size(), 3u);
    fs::remove(record_);

    EXPECT_EQ(manager()->DeleteUserPrincipal(), PrincipalMgrSuccess);
    std::string gone;
    EXPECT_EQ(storedRecord(gone), SecureStorageItemNotFound);
    const std::vector<std::string> args = recorded();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], "--signout");
    const std::string prefix = "--filepath=";
    ASSERT_EQ(args[2].rfind(prefix, 0), 0u);
    EXPECT_NE(lftest::ReadFile(args[2].substr(prefix.size())).find(">u-7<"), std::string::npos);

    // Nothing to delete: a failed delete (1), and no helper runs.
    fs::remove(record_);
    EXPECT_EQ(manager()->DeleteUserPrincipal(), PrincipalMgrStoreFailed);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record_));
}

}  // namespace

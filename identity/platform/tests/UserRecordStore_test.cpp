#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/SecureClock.h"
#include "identity/platform/UserPrincipalDao.h"
#include "identity/platform/tests/UserRecordTestEnv.h"

namespace {

using namespace tarvo::ryx::internal;
namespace kc = platform::keychain;
using E = UserPrincipalStoredEntity;

class UserRecordStore : public sdktest::UserRecordTest {
protected:
    std::unique_ptr<UserPrincipalDao> dao() const {
        return RYXLibFactory::GetInstance()->GetUserPrincipalDao();
    }

    // A stored object with the given members replaced (or, for a null value, removed).
    static std::string record(const std::string& member, const Json::Value& value) {
        Json::Value root;
        root[E::kCreatorIdMember] = "RYX_CREATOR_ID";
        root[E::kDeviceTokenMember] = sdktest::DeviceToken("u-7");
        root[E::kCreatedMember] = Json::UInt64(1000);
        root[E::kModifiedMember] = Json::UInt64(2000);
        root[E::kIdentifierMember] = "ZW5j";
        if (value.isNull()) {
            root.removeMember(member);
        } else {
            root[member] = value;
        }
        return Json::writeString(Json::StreamWriterBuilder(), root);
    }
};

TEST_F(UserRecordStore, DamagedRecordsAreReportedAndKept) {
    const struct {
        std::string stored;
        UserPrincipalDaoOperationStatus status;
    } cases[] = {
        {"not json", UserPrincipalDaoUnreadable},
        {"[1,2]", UserPrincipalDaoUnreadable},
        {record(E::kCreatedMember, "1000"), UserPrincipalDaoUnreadable},
        {record(E::kModifiedMember, -5), UserPrincipalDaoUnreadable},
        {record(E::kDeviceTokenMember, Json::Value(Json::objectValue)), UserPrincipalDaoUnreadable},
        {record(E::kModifiedMember, 0), UserPrincipalDaoIncomplete},
        {record(E::kCreatedMember, Json::Value()), UserPrincipalDaoIncomplete},
        {record(E::kCreatorIdMember, ""), UserPrincipalDaoIncomplete},
        {record(E::kDeviceTokenMember, ""), UserPrincipalDaoIncomplete},
        {"{}", UserPrincipalDaoIncomplete},
        {record(E::kDeviceTokenMember, "only.two"), UserPrincipalDaoBadDeviceToken},
        {record(E::kDeviceTokenMember, "h.bm90IGpzb24.s"), UserPrincipalDaoBadDeviceToken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        putRecord(c.stored);
        UserPrincipalDaoOperationStatus status = UserPrincipalDaoSuccess;
        EXPECT_EQ(dao()->GetUserPrincipal("RYX_GROUP_ID", status), nullptr);
        EXPECT_EQ(status, c.status);
        // Reported, never repaired or deleted.
        std::string still;
        ASSERT_EQ(storedRecord(still), SecureStorageSuccess);
        EXPECT_EQ(still, c.stored);
    }
}

TEST_F(UserRecordStore, StorageFailuresOfTheRead) {
    UserPrincipalDaoOperationStatus status = UserPrincipalDaoSuccess;
    EXPECT_EQ(dao()->GetUserPrincipal("", status), nullptr);
    EXPECT_EQ(status, UserPrincipalDaoNotFound);

    putRecord(record(E::kIdentifierMember, "ZW5j"));
    const struct {
        kc::OSStatus os;
        UserPrincipalDaoOperationStatus status;
    } cases[] = {{-61, UserPrincipalDaoReadDenied}, {-34, UserPrincipalDaoReadFailed}};
    for (const auto& c : cases) {
        kc::InjectStatus(kc::Op::CopyMatching, c.os, 100);
        status = UserPrincipalDaoSuccess;
        EXPECT_EQ(dao()->GetUserPrincipal("", status), nullptr);
        EXPECT_EQ(status, c.status) << c.os;
        kc::InjectStatus(kc::Op::CopyMatching, 0, 0);
    }
}

TEST_F(UserRecordStore, ReadGivesTheRecordWithTheTokensUserId) {
    putRecord(record(E::kIdentifierMember, "ZW5j"));
    UserPrincipalDaoOperationStatus status = UserPrincipalDaoSuccess;
    const std::unique_ptr<UserPrincipalEntity> entity = dao()->GetUserPrincipal("", status);
    ASSERT_TRUE(entity);
    EXPECT_EQ(status, UserPrincipalDaoSuccess);
    EXPECT_EQ(entity->GetId(), "RYX_CREATOR_ID");
    EXPECT_EQ(entity->GetUserId(), "u-7");
    EXPECT_EQ(entity->GetDeviceToken(), sdktest::DeviceToken("u-7"));
    EXPECT_EQ(entity->GetCreationTimestamp(), 1000u);
    EXPECT_EQ(entity->GetModificationTimestamp(), 2000u);
    EXPECT_EQ(entity->GetEncryptedIdentifierForOZMInteraction(), "ZW5j");
    // The store does not decrypt.
    EXPECT_EQ(entity->GetIdentifierForOZMInteraction(), "");
}

TEST_F(UserRecordStore, EverySaveWritesAFreshRecord) {
    const std::unique_ptr<UserPrincipalDao> store = dao();
    const unsigned long long before = SecureClock::GetCurrentTimestamp(0);
    ASSERT_EQ(store->SaveUserPrincipal("g", "c1", sdktest::DeviceToken("u-1"), "aWQx"),
              UserPrincipalDaoSuccess);
    std::string first;
    ASSERT_EQ(storedRecord(first), SecureStorageSuccess);
    UserPrincipalDaoOperationStatus status = UserPrincipalDaoSuccess;
    const std::unique_ptr<UserPrincipalEntity> one = store->GetUserPrincipal("", status);
    ASSERT_TRUE(one);
    EXPECT_GE(one->GetCreationTimestamp(), before);
    EXPECT_GE(one->GetModificationTimestamp(), one->GetCreationTimestamp());

    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const unsigned long long between = SecureClock::GetCurrentTimestamp(0);
    ASSERT_EQ(store->SaveUserPrincipal("g", "c2", sdktest::DeviceToken("u-2"), "aWQy"),
              UserPrincipalDaoSuccess);
    std::string second;
    ASSERT_EQ(storedRecord(second), SecureStorageSuccess);
    EXPECT_NE(second, first);
    const std::unique_ptr<UserPrincipalEntity> two = store->GetUserPrincipal("", status);
    ASSERT_TRUE(two);
    // Nothing of the earlier record is kept, not even its creation time.
    EXPECT_GE(two->GetCreationTimestamp(), between);
    EXPECT_EQ(two->GetId(), "c2");
    EXPECT_EQ(two->GetUserId(), "u-2");
    EXPECT_EQ(two->GetEncryptedIdentifierForOZMInteraction(), "aWQy");
}

TEST_F(UserRecordStore, StorageFailuresOfSaveAndDelete) {
    const std::unique_ptr<UserPrincipalDao> store = dao();
    const struct {
        kc::OSStatus os;
        UserPrincipalDaoOperationStatus status;
    } cases[] = {{-61, UserPrincipalDaoStoreDenied}, {-34, UserPrincipalDaoStoreFailed}};
    for (const auto& c : cases) {
        kc::InjectStatus(kc::Op::Create, c.os, 100);
        EXPECT_EQ(store->SaveUserPrincipal("g", "c", "t", "i"), c.status) << c.os;
        kc::InjectStatus(kc::Op::Create, 0, 0);
    }
    ASSERT_EQ(store->SaveUserPrincipal("g", "c", "t", "i"), UserPrincipalDaoSuccess);
    for (const auto& c : cases) {
        kc::InjectStatus(kc::Op::Delete, c.os, 100);
        EXPECT_EQ(store->DeleteUserPrincipal("g", "c"), c.status) << c.os;
        kc::InjectStatus(kc::Op::Delete, 0, 0);
    }
    EXPECT_EQ(store->DeleteUserPrincipal("g", "c"), UserPrincipalDaoSuccess);
    std::string gone;
    EXPECT_EQ(storedRecord(gone), SecureStorageItemNotFound);
}

}  // namespace

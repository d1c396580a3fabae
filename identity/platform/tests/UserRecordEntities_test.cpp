#include <gtest/gtest.h>

#include <string>

#include "identity/platform/UserPrincipalEntity.h"

namespace {

using namespace tarvo::ryx::internal;
using E = UserPrincipalStoredEntity;

Json::Value Parse(const std::string& text) {
    Json::Value root;
    std::string errors;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << text;
    return root;
}

TEST(UserRecordEntities, RoundTripKeepsLargeTimeStamps) {
    // Above 2^53: a double would round these.
    const unsigned long long created = (1ull << 53) + 1, modified = 18446744073709551615ull;
    E record("creator", created, modified, "token", "c2VjcmV0");
    std::string text = "old";
    ASSERT_TRUE(record.Serialize(text));
    Json::Value root = Parse(text);
    EXPECT_EQ(root.size(), 5u);
    EXPECT_TRUE(root[E::kCreatedMember].isUInt64());
    const std::unique_ptr<E> back = E::Deserialize(root);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetCreatorId(), "creator");
    EXPECT_EQ(back->GetCreationTimestamp(), created);
    EXPECT_EQ(back->GetModificationTimestamp(), modified);
    EXPECT_EQ(back->GetDeviceToken(), "token");
    EXPECT_EQ(back->GetIdentifierForOZMInteraction(), "c2VjcmV0");
}

TEST(UserRecordEntities, MissingMembersAreEmpty) {
    for (const char* text : {"{}", "null"}) {
        Json::Value root = Parse(text);
        const std::unique_ptr<E> record = E::Deserialize(root);
        ASSERT_TRUE(record) << text;
        EXPECT_EQ(record->GetCreatorId(), "");
        EXPECT_EQ(record->GetDeviceToken(), "");
        EXPECT_EQ(record->GetIdentifierForOZMInteraction(), "");
        EXPECT_EQ(record->GetCreationTimestamp(), 0u);
        EXPECT_EQ(record->GetModificationTimestamp(), 0u);
    }
}

TEST(UserRecordEntities, MembersOfTheWrongKind) {
    const std::string created = E::kCreatedMember, modified = E::kModifiedMember,
                      token = E::kDeviceTokenMember, creator = E::kCreatorIdMember;
    // Members the library's conversions refuse: Deserialize lets its exception through.
    for (const std::string& text :
         {"{\"" + created + "\":\"5\"}", "{\"" + modified + "\":-1}", "{\"" + created + "\":1e30}",
          "{\"" + token + "\":{}}", "{\"" + creator + "\":[1]}", std::string("[1]"), std::string("7")}) {
        Json::Value root = Parse(text);
        EXPECT_THROW(E::Deserialize(root), Json::Exception) << text;
    }
    // Numbers and booleans read as texts give their text.
    Json::Value root = Parse("{\"" + token + "\":5,\"" + creator + "\":true}");
    const std::unique_ptr<E> record = E::Deserialize(root);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetDeviceToken(), "5");
    EXPECT_EQ(record->GetCreatorId(), "true");
}

TEST(UserRecordEntities, PlainIdentifierStartsEmpty) {
    UserPrincipalEntity entity("creator", 1, 2, "user", "ZW5j", "token");
    EXPECT_EQ(entity.GetIdentifierForOZMInteraction(), "");
    EXPECT_EQ(entity.GetEncryptedIdentifierForOZMInteraction(), "ZW5j");
    EXPECT_EQ(entity.GetUserId(), "user");
    EXPECT_EQ(entity.GetId(), "creator");
    entity.SetIdentifierForOZMInteraction("plain");
    EXPECT_EQ(entity.GetIdentifierForOZMInteraction(), "plain");
}

}  // namespace

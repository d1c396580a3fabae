#include "identity/platform/UserPrincipalEntity.h"

#include <exception>

#include "identity/frame/RyxLog.h"

namespace tarvo::ryx::internal {

const char* const UserPrincipalStoredEntity::kCreatorIdMember = "creatorId";
const char* const UserPrincipalStoredEntity::kDeviceTokenMember = "deviceToken";
const char* const UserPrincipalStoredEntity::kCreatedMember = "createdAt";
const char* const UserPrincipalStoredEntity::kModifiedMember = "modifiedAt";
const char* const UserPrincipalStoredEntity::kIdentifierMember = "ozmIdentifier";

UserPrincipalStoredEntity::UserPrincipalStoredEntity(const std::string& creatorId, unsigned long long created,
                                                     unsigned long long modified,
                                                     const std::string& deviceToken,
                                                     const std::string& identifier)
    : mComponentName("UserPrincipalStoredEntity"),
      mCreatorId(creatorId),
      mCreationTimestamp(created),
      mModificationTimestamp(modified),
      mDeviceToken(deviceToken),
      mIdentifier(identifier) {}

bool UserPrincipalStoredEntity::Serialize(std::string& text) {
    try {
        Json::Value root;
        root[kCreatorIdMember] = mCreatorId;
        root[kDeviceTokenMember] = mDeviceToken;
        // 64-bit integers, never doubles: time stamps above 2^53 survive.
        root[kCreatedMember] = Json::UInt64(mCreationTimestamp);
        root[kModifiedMember] = Json::UInt64(mModificationTimestamp);
        root[kIdentifierMember] = mIdentifier;
        Json::StreamWriterBuilder builder;
        text = Json::writeString(builder, root);
        return true;
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The user record could not be written: %s", e.what());
    } catch (...) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The user record could not be written");
    }
    return false;
}

std::unique_ptr<UserPrincipalStoredEntity> UserPrincipalStoredEntity::Deserialize(Json::Value& root) {
    const Json::Value emptyText("");
    const Json::Value zero(0);
    const std::string creatorId = root.get(kCreatorIdMember, emptyText).asString();
    const std::string deviceToken = root.get(kDeviceTokenMember, emptyText).asString();
    const unsigned long long created = root.get(kCreatedMember, zero).asUInt64();
    const unsigned long long modified = root.get(kModifiedMember, zero).asUInt64();
    const std::string identifier = root.get(kIdentifierMember, emptyText).asString();
    return std::make_unique<UserPrincipalStoredEntity>(creatorId, created, modified, deviceToken, identifier);
}

}  // namespace tarvo::ryx::internal

#pragma once

#include <memory>
#include <string>

#include "identity/frame/RyxJson.h"

namespace tarvo::ryx::internal {

// The signed-in user's record as the SDK works with it.
class PrincipalEntity {
public:
    PrincipalEntity(const std::string& id, unsigned long long created, unsigned long long modified)
        : mId(id), mCreationTimestamp(created), mModificationTimestamp(modified) {}
    virtual ~PrincipalEntity() = default;

    const std::string& GetId() const { return mId; }
    unsigned long long GetCreationTimestamp() const { return mCreationTimestamp; }
    unsigned long long GetModificationTimestamp() const { return mModificationTimestamp; }

private:
    std::string mId;                            // the creator id of the stored record
    unsigned long long mCreationTimestamp;      // milliseconds since the epoch
    unsigned long long mModificationTimestamp;  // milliseconds since the epoch
};

class UserPrincipalEntity : public PrincipalEntity {
public:
    // The plain identifier starts empty: only the manager, after decrypting, sets it.
    UserPrincipalEntity(const std::string& id, unsigned long long created, unsigned long long modified,
                        const std::string& userId, const std::string& encryptedIdentifier,
                        const std::string& deviceToken)
        : PrincipalEntity(id, created, modified),
          mUserId(userId),
          mEncryptedIdentifier(encryptedIdentifier),
          mDeviceToken(deviceToken) {}
    ~UserPrincipalEntity() override = default;

    const std::string& GetUserId() const { return mUserId; }
    // The Base64 text exactly as stored.
    const std::string& GetEncryptedIdentifierForOZMInteraction() const { return mEncryptedIdentifier; }
    const std::string& GetIdentifierForOZMInteraction() const { return mIdentifier; }
    const std::string& GetDeviceToken() const { return mDeviceToken; }
    void SetIdentifierForOZMInteraction(const std::string& identifier) { mIdentifier = identifier; }

private:
    std::string mUserId;
    std::string mEncryptedIdentifier;
    std::string mIdentifier;
    std::string mDeviceToken;
};

// The record as it is stored: one JSON object of five members. It has no
// user id (that comes from the device token) and holds the identifier only
// encrypted.
class UserPrincipalStoredEntity {
public:
    UserPrincipalStoredEntity(const std::string& creatorId, unsigned long long created,
                              unsigned long long modified, const std::string& deviceToken,
                              const std::string& identifier);

    const std::string& GetCreatorId() const { return mCreatorId; }
    const std::string& GetDeviceToken() const { return mDeviceToken; }
    const std::string& GetIdentifierForOZMInteraction() const { return mIdentifier; }
    unsigned long long GetCreationTimestamp() const { return mCreationTimestamp; }
    unsigned long long GetModificationTimestamp() const { return mModificationTimestamp; }

    // Replaces text with the JSON object; false (text unchanged, one error line) on failure.
    bool Serialize(std::string& text);
    // Missing members give "" and 0. A member of the wrong kind (an object
    // where a text belongs, a negative, fractional or text time stamp) or a
    // root that is neither an object nor null throws Json::Exception: the
    // store catches it.
    static std::unique_ptr<UserPrincipalStoredEntity> Deserialize(Json::Value& root);

    // The member names of the stored object.
    static const char* const kCreatorIdMember;
    static const char* const kDeviceTokenMember;
    static const char* const kCreatedMember;
    static const char* const kModifiedMember;
    static const char* const kIdentifierMember;

private:
    std::string mComponentName;
    std::string mCreatorId;
    unsigned long long mCreationTimestamp;
    unsigned long long mModificationTimestamp;
    std::string mDeviceToken;
    std::string mIdentifier;
};

}  // namespace tarvo::ryx::internal

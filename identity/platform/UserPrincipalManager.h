#pragma once

#include <memory>
#include <string>

#include "identity/platform/PrincipalMgrOperationStatus.h"
#include "identity/platform/UserPrincipalDao.h"
#include "identity/platform/UserPrincipalEntity.h"
#include "identity/platform/UserProfileDao.h"

namespace tarvo::ryx::internal {

// The creator and group names and the two stores, both taken from the factory.
struct UserPrincipalManagerConfig {
    UserPrincipalManagerConfig(const std::string& creatorName, const std::string& groupName);
    // With the stores given (tests).
    UserPrincipalManagerConfig(const std::string& creatorName, const std::string& groupName,
                               std::unique_ptr<UserPrincipalDao> principalDao,
                               std::unique_ptr<UserProfileDao> profileDao);

    std::string mCreatorName;  // stored as every record's creator id
    std::string mGroupName;    // handed to the record store, which does not consult it
    std::unique_ptr<UserPrincipalDao> mUserPrincipalDao;
    std::unique_ptr<UserProfileDao> mUserProfileDao;
};

class IUserPrincipalMgr {
public:
    virtual std::unique_ptr<UserPrincipalEntity> GetUserPrincipal(
        PrincipalMgrOperationStatus& status) const = 0;
    virtual PrincipalMgrOperationStatus SaveUserPrincipal(const std::string& deviceToken,
                                                          const std::string& identifier, bool flag,
                                                          const std::string& extra) const = 0;
    virtual PrincipalMgrOperationStatus SaveUserPrincipalAndProfile(const std::string& deviceToken,
                                                                    const std::string& profile,
                                                                    const std::string& identifier) const = 0;
    virtual PrincipalMgrOperationStatus SaveUserProfile(const std::string& profile,
                                                        const std::string& identifier) const = 0;
    virtual PrincipalMgrOperationStatus GetUserProfile(std::string& profile) const = 0;
    virtual PrincipalMgrOperationStatus DeleteUserProfile() const = 0;
    virtual PrincipalMgrOperationStatus DeleteUserPrincipal() const = 0;
    virtual ~IUserPrincipalMgr() = default;
    virtual const UserPrincipalManagerConfig* GetConfig() const = 0;
};

// The one place that stores, reads and deletes the signed-in user's record
// and profile. The identifier for sign-in requests is stored encrypted with
// the device identifier, the profile with that identifier; both keys are
// derived on each call and never stored. RC4 with keys derived from machine
// facts only obfuscates: the storage's own protection is what counts.
// Nothing is cached between calls; nothing throws.
class UserPrincipalManager : public IUserPrincipalMgr {
public:
    explicit UserPrincipalManager(std::unique_ptr<UserPrincipalManagerConfig> config);

    // Null on failure. A record whose identifier does not decrypt comes
    // back with an empty identifier; one that decrypts to bytes that are
    // not UTF-8 (another machine's key) is not found (6).
    std::unique_ptr<UserPrincipalEntity> GetUserPrincipal(PrincipalMgrOperationStatus& status) const override;
    // An empty identifier stores the factory's. After a successful save the
    // helper executable is told of the new identity (extra is its token
    // response).
    PrincipalMgrOperationStatus SaveUserPrincipal(const std::string& deviceToken,
                                                  const std::string& identifier, bool flag,
                                                  const std::string& extra) const override;
    PrincipalMgrOperationStatus SaveUserPrincipalAndProfile(const std::string& deviceToken,
                                                            const std::string& profile,
                                                            const std::string& identifier) const override;
    // 0 or 12.
    PrincipalMgrOperationStatus SaveUserProfile(const std::string& profile,
                                                const std::string& identifier) const override;
    // 0 or 12; a stored profile that cannot be read back is deleted.
    PrincipalMgrOperationStatus GetUserProfile(std::string& profile) const override;
    PrincipalMgrOperationStatus DeleteUserProfile() const override;
    // After a successful delete the helper executable signs the record's user out.
    PrincipalMgrOperationStatus DeleteUserPrincipal() const override;
    const UserPrincipalManagerConfig* GetConfig() const override { return mConfig.get(); }

    // The device identifier of mode 2 with the virtual-desktop marker, else
    // of mode 0; "" when it cannot be had.
    std::string GetIdentifierEncryptionDecryptionKey() const;

private:
    std::unique_ptr<UserPrincipalManagerConfig> mConfig;
    const std::string mComponentName = "UserPrincipalManager";
};

// The manager's translation of a record store status.
PrincipalMgrOperationStatus TranslateUserPrincipalDaoStatus(UserPrincipalDaoOperationStatus status);

}  // namespace tarvo::ryx::internal

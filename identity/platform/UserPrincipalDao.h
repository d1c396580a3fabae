#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "identity/platform/UserPrincipalEntity.h"

namespace tarvo::ryx::internal {

class StorageManager;

// Status of the user-record store. 6 is never produced.
enum UserPrincipalDaoOperationStatus : int32_t {
    UserPrincipalDaoSuccess = 0,
    UserPrincipalDaoStoreFailed = 1,     // storing or deleting failed (storage status other than 9)
    UserPrincipalDaoReadFailed = 2,      // reading failed (storage status other than 8 and 9)
    UserPrincipalDaoUnreadable = 3,      // not JSON, or not readable into a record
    UserPrincipalDaoBadDeviceToken = 4,  // the device token does not parse
    UserPrincipalDaoIncomplete = 5,      // empty device token or creator id, or a zero time stamp
    UserPrincipalDaoStoreDenied = 7,     // storing or deleting failed with storage status 9
    UserPrincipalDaoReadDenied = 8,      // reading failed with storage status 9
    UserPrincipalDaoNotFound = 9,        // reading failed with storage status 8
};

// The storage the user-record store uses: by default a new front end in operating mode 1.
struct UserPrincipalDaoConfig {
    UserPrincipalDaoConfig();
    explicit UserPrincipalDaoConfig(std::unique_ptr<StorageManager> storage);
    ~UserPrincipalDaoConfig();
    std::unique_ptr<StorageManager> mStorageManager;
};

// Keeps the signed-in user's record as JSON text in the storage's user-record
// item. It neither encrypts nor repairs: a damaged record is reported, and
// the next save replaces it. Nothing throws.
class UserPrincipalDao {
public:
    explicit UserPrincipalDao(std::unique_ptr<UserPrincipalDaoConfig> config);

    // Null on failure, with status set; status is left alone on success.
    // The group name is not consulted.
    std::unique_ptr<UserPrincipalEntity> GetUserPrincipal(const std::string& groupName,
                                                          UserPrincipalDaoOperationStatus& status) const;
    // A fresh record, created and modified now; 0, 1 or 7.
    UserPrincipalDaoOperationStatus SaveUserPrincipal(const std::string& groupName,
                                                      const std::string& creatorId,
                                                      const std::string& deviceToken,
                                                      const std::string& identifier) const;
    // 0, 1 or 7; the two texts are not consulted.
    UserPrincipalDaoOperationStatus DeleteUserPrincipal(std::string groupName, std::string creatorName) const;

    // The read road after storage: the stored text (which other programs of
    // the suite may have written) checked and read into an entity.
    std::unique_ptr<UserPrincipalEntity> ReadStoredRecord(const std::string& stored,
                                                          UserPrincipalDaoOperationStatus& status) const;

private:
    const std::string mComponentName = "UserPrincipalDao";
    std::unique_ptr<UserPrincipalDaoConfig> mConfig;
};

}  // namespace tarvo::ryx::internal

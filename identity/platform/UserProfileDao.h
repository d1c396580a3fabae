#pragma once

#include <memory>
#include <string>

namespace tarvo::ryx::internal {

class StorageManager;

// The storage the profile store uses: by default a new front end in operating mode 1.
struct UserProfileDaoConfig {
    UserProfileDaoConfig();
    explicit UserProfileDaoConfig(std::unique_ptr<StorageManager> storage);
    ~UserProfileDaoConfig();
    std::unique_ptr<StorageManager> mStorageManager;
};

// Keeps the user's profile item, a text the manager has already encrypted
// and encoded. Each operation answers 0, or 3 with one error line.
class UserProfileDao {
public:
    explicit UserProfileDao(std::unique_ptr<UserProfileDaoConfig> config);

    int SaveUserProfileInfo(const std::string& text) const;
    int GetUserProfileInfo(std::string& text) const;
    int RemoveUserProfileInfo() const;

private:
    const std::string mComponentName = "UserProfileDao";
    std::unique_ptr<UserProfileDaoConfig> mConfig;
};

}  // namespace tarvo::ryx::internal

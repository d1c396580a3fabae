#pragma once

#include <string>

// The installer's sign-in facade. This build has no identity service behind
// it: nobody is ever signed in, so every run takes the road without sign-in.
class UserProfileWrapper {
public:
    // The signed-in user's profile as the workflow reads it.
    struct Profile {
        std::string authId;
        std::string userId;       // "userId"
        std::string deviceId;
        std::string countryCode;  // "countryCode"
        std::string accountType;  // "account_type"
        std::string accessToken;  // "access_token"
        std::string signInClientId;
    };

    UserProfileWrapper() = default;
    virtual ~UserProfileWrapper() = default;
    UserProfileWrapper(const UserProfileWrapper&) = delete;
    UserProfileWrapper& operator=(const UserProfileWrapper&) = delete;

    virtual void initializeProfileWrapper(const std::string& environment);
    virtual bool checkIfUserIsLoggedIn();
    // Empty when there is no sign-in page.
    virtual std::string getLoginUrl(const std::string& locale);
    virtual bool getWebSSOUrls(const std::string& locale, std::string& internalUrl, std::string& externalUrl);
    virtual void storeDeviceTokenOrCodeAndGetUserProfile(const std::string& code);
    virtual void setProxyDetails(const std::string& user, const std::string& password, const std::string& remember);
    virtual void getProxyDetails(std::string& user, std::string& password);

    const Profile& getProfile() const { return profile_; }

protected:
    Profile profile_;

private:
    void logUnavailableOnce();
    bool loggedUnavailable_ = false;
};

// Makes the facade the workflow owns; tests replace it to stand in a sign-in.
using UserProfileWrapperFactory = UserProfileWrapper* (*)();
UserProfileWrapperFactory& userProfileWrapperFactory();

#pragma once

// A sign-in facade with no identity service behind it: nobody is ever signed
// in, so every run takes the road without sign-in. The workflow's tests run
// with it unless a test installs another facade.

#include <string>

#include "signin/UserProfileWrapper.h"

namespace wftest {

class NoIdentityProfile : public UserProfileWrapper {
public:
    void initializeProfileWrapper(const std::string&) override {}
    bool checkIfUserIsLoggedIn() override { return false; }
    std::string getLoginUrl(const std::string&) override { return std::string(); }
    bool getWebSSOUrls(const std::string&, std::string&, std::string&) override { return false; }
    bool storeDeviceTokenOrCodeAndGetUserProfile(const std::string&) override { return true; }
    void setProxyDetails(const std::string&, const std::string&, const std::string&) override {}
    void getProxyDetails(std::string& user, std::string& password) override {
        user.clear();
        password.clear();
    }
};

// Makes NoIdentityProfile the facade of every workflow the process builds.
bool installNoIdentityProfile();

}  // namespace wftest

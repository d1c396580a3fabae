#pragma once

// A sign-in facade with a signed-in user of the test's choosing, and what the
// workflow handed to it. Installed for the scope of a ScopedFakeProfile.

#include <functional>
#include <string>
#include <thread>

#include "workflow/tests/NoIdentityProfile.h"

namespace wftest {

struct FakeProfileState {
    bool signedIn = false;
    std::string loginUrl;
    bool ssoUrls = false;
    std::string storedProxyUser;
    std::string storedProxyPassword;
    std::string storedProxyUserSaved;  // by setProxyDetails
    std::string storedProxyPasswordSaved;
    std::string remember;
    std::string code;
    int handOvers = 0;  // calls of storeDeviceTokenOrCodeAndGetUserProfile
    std::thread::id storedOn;  // the thread of the last of them
    std::function<void()> whileStoring;  // runs inside that call
    UserProfileWrapper::Profile profile;
};

inline FakeProfileState& fakeProfile() {
    static FakeProfileState state;
    return state;
}

class FakeProfile : public NoIdentityProfile {
public:
    FakeProfile() { profile_ = fakeProfile().profile; }
    bool checkIfUserIsLoggedIn() override { return fakeProfile().signedIn; }
    std::string getLoginUrl(const std::string&) override { return fakeProfile().loginUrl; }
    bool getWebSSOUrls(const std::string&, std::string& internalUrl, std::string& externalUrl) override {
        if (!fakeProfile().ssoUrls) return false;
        internalUrl = "https://signin.test/internal";
        externalUrl = "https://signin.test/external";
        return true;
    }
    bool storeDeviceTokenOrCodeAndGetUserProfile(const std::string& code) override {
        if (fakeProfile().whileStoring) fakeProfile().whileStoring();
        fakeProfile().code = code;
        fakeProfile().storedOn = std::this_thread::get_id();
        ++fakeProfile().handOvers;
        return true;
    }
    void setProxyDetails(const std::string& user, const std::string& password,
                         const std::string& remember) override {
        fakeProfile().storedProxyUserSaved = user;
        fakeProfile().storedProxyPasswordSaved = password;
        fakeProfile().remember = remember;
    }
    void getProxyDetails(std::string& user, std::string& password) override {
        user = fakeProfile().storedProxyUser;
        password = fakeProfile().storedProxyPassword;
    }
};

struct ScopedFakeProfile {
    ScopedFakeProfile() {
        fakeProfile() = FakeProfileState();
        saved_ = userProfileWrapperFactory();
        userProfileWrapperFactory() = []() -> UserProfileWrapper* { return new FakeProfile(); };
    }
    ~ScopedFakeProfile() { userProfileWrapperFactory() = saved_; }
    ScopedFakeProfile(const ScopedFakeProfile&) = delete;
    ScopedFakeProfile& operator=(const ScopedFakeProfile&) = delete;

private:
    UserProfileWrapperFactory saved_;
};

}  // namespace wftest

#include "signin/UserProfileWrapper.h"

#include "core/AppLog.h"
#include "signin/RYXUserProfile.h"

namespace {
const char* const kComponent = "UserProfileWrapper";
}

UserProfileWrapper::UserProfileWrapper() = default;

UserProfileWrapper::~UserProfileWrapper() = default;

void UserProfileWrapper::initializeProfileWrapper(const std::string& environment) {
    userProfile_ = std::make_unique<RYXUserProfile>();
    LF_APPLOG(30, kComponent, "RYX Workflow is enabled");
    userProfile_->setEnvironment(environment);
    refreshProfile();
}

bool UserProfileWrapper::checkIfUserIsLoggedIn() {
    if (!userProfile_) return false;
    const bool signedIn = userProfile_->checkIfUserLoggedIn();
    refreshProfile();
    return signedIn;
}

std::string UserProfileWrapper::getLoginUrl(const std::string& locale) {
    return userProfile_ ? userProfile_->getLoginUrl(locale) : std::string();
}

bool UserProfileWrapper::getWebSSOUrls(const std::string& locale, std::string& internalUrl,
                                       std::string& externalUrl) {
    return userProfile_ && userProfile_->getWebSSOUrls(locale, internalUrl, externalUrl);
}

bool UserProfileWrapper::storeDeviceTokenOrCodeAndGetUserProfile(const std::string& code) {
    if (!userProfile_) return false;
    bool stored = false;
    if (!browserSignIn_) {
        stored = userProfile_->storeDeviceTokenOrCodeAndGetUserProfile(code, false);
    } else if (!code.empty() && !userProfile_->fetchAndSetDeviceTokenFromCode(code)) {
        // The SDK would otherwise get no device token or an earlier one.
        LF_APPLOG(40, kComponent, "No device token for the browser sign-in code, sign in credentials are not saved");
    } else {
        stored = userProfile_->storeDeviceTokenOrCodeAndGetUserProfile(code, true);
    }
    refreshProfile();
    return stored;
}

void UserProfileWrapper::setProxyDetails(const std::string& user, const std::string& password,
                                         const std::string& remember) {
    if (userProfile_) userProfile_->setProxyDetails(user, password, remember == "true");
}

void UserProfileWrapper::getProxyDetails(std::string& user, std::string& password) {
    if (!userProfile_) {
        user.clear();
        password.clear();
        return;
    }
    userProfile_->getProxyDetails();
    user = userProfile_->proxyUser;
    password = userProfile_->proxyPassword;
}

void UserProfileWrapper::refreshProfile() {
    const BaseUserProfile& p = *userProfile_;
    Profile fresh{p.authId, p.personGuid, p.deviceId, p.countryCode, p.accountType, p.accessToken, p.clientId};
    std::lock_guard<std::mutex> lock(profileMutex_);
    profile_ = std::move(fresh);
}

UserProfileWrapperFactory& userProfileWrapperFactory() {
    static UserProfileWrapperFactory factory = []() { return new UserProfileWrapper(); };
    return factory;
}

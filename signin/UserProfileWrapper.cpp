#include "signin/UserProfileWrapper.h"

#include "core/AppLog.h"

namespace {
const char* const kComponent = "UserProfileWrapper";
}

void UserProfileWrapper::initializeProfileWrapper(const std::string&) {}

bool UserProfileWrapper::checkIfUserIsLoggedIn() { return false; }

std::string UserProfileWrapper::getLoginUrl(const std::string&) { return std::string(); }

bool UserProfileWrapper::getWebSSOUrls(const std::string&, std::string&, std::string&) { return false; }

void UserProfileWrapper::storeDeviceTokenOrCodeAndGetUserProfile(const std::string&) { logUnavailableOnce(); }

void UserProfileWrapper::setProxyDetails(const std::string&, const std::string&, const std::string&) {
    logUnavailableOnce();
}

void UserProfileWrapper::getProxyDetails(std::string& user, std::string& password) {
    user.clear();
    password.clear();
}

void UserProfileWrapper::logUnavailableOnce() {
    if (loggedUnavailable_) return;
    loggedUnavailable_ = true;
    LF_APPLOG(30, kComponent, "Sign-in is not available in this build; nothing was stored.");
}

UserProfileWrapperFactory& userProfileWrapperFactory() {
    static UserProfileWrapperFactory factory = []() { return new UserProfileWrapper(); };
    return factory;
}

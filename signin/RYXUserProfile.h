#pragma once

#include <string>
#include <system_error>

#include "identity/frame/RyxAppLibConfig.h"
#include "signin/BaseUserProfile.h"

// The installer's concrete sign-in profile: drives the process's controller
// through its owner RYXWrapper, waits on the owner's event with fixed limits
// and keeps the signed-in user's data in the base's text members. Every call
// comes from the install workflow's thread and lets no exception out.
class RYXUserProfile : public BaseUserProfile {
public:
    // The blocking calls' limits.
    static constexpr long long kLoginUrlWaitMs = 60000;
    static constexpr long long kProfileAfterPageWaitMs = 30000;
    static constexpr long long kAccessTokenWaitMs = 20000;

    RYXUserProfile() = default;
    // Frees the owner and with it the controller.
    ~RYXUserProfile() override;

    // Production (5) for exactly "PROD" or "PRODUCTION", stage (2) otherwise.
    static tarvo::ryx::TarvoEnvironment environmentFor(const std::string& environment);

    // Settings, then starts the owner and waits for the first profile.
    void setEnvironment(const std::string& environment) override;
    void setProxyDetails(const std::string& user, const std::string& password, bool persist) override;
    void setProxyCredentials(const bool& persist);
    // The cached address when there is one; "" on time-out or error.
    std::string getLoginUrl(std::string locale) override;
    // True when there was nothing to hand over or the SDK accepted the answer.
    bool storeDeviceTokenOrCodeAndGetUserProfile(const std::string& answer, bool browserSignIn) override;
    // Hands the stored page answer (or, for the system browser, the device
    // token of the code exchange) to the SDK and fetches the profile; false
    // when the SDK refused it.
    bool authDeviceTokenAndGetUserProfile(bool browserSignIn);
    bool checkIfUserLoggedIn() override;
    void getCurrentUserGUID();
    // The access-token text with the user's profile members; on time-out
    // the members stay as they were.
    void getOZMProfile();
    void handleRYXError(const std::string& functionName, const std::error_code& status);
    // A text that does not parse leaves the members.
    void setUserProfileJson(const std::string& text);
    void getDeviceID();
    void getOZMDeviceID();
    void getProxyDetails() override;
    void getProxyCredentials();
};

#include "signin/RYXUserProfile.h"

#include <exception>

#include "core/AppLog.h"
#include "identity/frame/RyxHostRecords.h"
#include "identity/frame/RyxPageMarkers.h"
#include "signin/RYXWrapper.h"
#include "signin/RyxController.h"
#include "utils/CiJson.h"
#include "utils/StringUtils.h"
#include "utils/SwitchToLoginUser.h"

namespace {

const char* const kComponent = "RYXUserProfile";

std::string Native(const std::string& utf8) {
    std::string out;
    StringUtils::UTF8ToNative(utf8, out);
    return out;
}

std::string Utf8(const std::string& native) {
    std::string out;
    StringUtils::NativeToUTF8(native, out);
    return out;
}

bool ParseObject(const std::string& text, CiJson::Value& root) {
    return CiJson::Reader().parse(text, root, false) && root.isObject();
}

tarvo::ryxcontroller::RyxController* Controller() { return RYXWrapper::getInstance()->getRYXController(); }

}  // namespace

RYXUserProfile::~RYXUserProfile() { RYXWrapper::freeInstance(); }

tarvo::ryx::TarvoEnvironment RYXUserProfile::environmentFor(const std::string& environment) {
    return environment == "PROD" || environment == "PRODUCTION" ? tarvo::ryx::TarvoEnvironmentProduction
                                                                : tarvo::ryx::TarvoEnvironmentStage;
}

void RYXUserProfile::setEnvironment(const std::string& environment) {
    BaseUserProfile::setEnvironment(environment);
    loginUrl.clear();
    try {
        RYXWrapper::getInstance()->initializeRYXWrapper(environmentFor(environment), appId, appVersion, clientId,
                                                        clientSecret, scope);
    } catch (const std::exception&) {
        LF_APPLOG(40, kComponent, "Exception raised executing initializeRYXWrapper()");
    }
}

void RYXUserProfile::setProxyDetails(const std::string& user, const std::string& password, bool persist) {
    BaseUserProfile::setProxyDetails(user, password, persist);
    try {
        setProxyCredentials(persist);
    } catch (const std::exception&) {
        LF_APPLOG(40, kComponent, "Exception raised executing SetProxyCredentials()");
    }
}

void RYXUserProfile::setProxyCredentials(const bool& persist) {
    SwitchUserContextToLoginUser guard;
    LF_APPLOG(30, kComponent, "Setting Proxy for RYX Workflow");
    tarvo::ryxcontroller::RyxController* controller = Controller();
    if (!controller) return;
    handleRYXError("SetProxyCredentials", controller->SetProxyCredentials(proxyUser, proxyPassword, persist));
}

std::string RYXUserProfile::getLoginUrl(std::string) {
    SwitchUserContextToLoginUser guard;
    LF_APPLOG(20, kComponent, "Preparing to get Plovet Url from RYX");
    if (!loginUrl.empty()) return loginUrl;
    try {
        RYXWrapper* owner = RYXWrapper::getInstance();
        tarvo::ryxcontroller::RyxController* controller = owner->getRYXController();
        if (!controller) return loginUrl;
        owner->beginWait(RYXWrapper::kAwaitLoginUrl);
        controller->SignInWithoutSpinner();
        if (owner->waitForAnswer(kLoginUrlWaitMs) != 0) {
            loginUrl.clear();
            LF_APPLOG(40, kComponent, "Wait timed out while getting Plovet Url from RYX");
        } else {
            CiJson::Value root;
            if (ParseObject(owner->getWorkflowresultFromMap(RYXWrapper::kWorkflowKey), root))
                loginUrl = Native(root["entryUrl"].asString());
        }
    } catch (const std::exception&) {
        LF_APPLOG(40, kComponent, "Exception raised executing SignInWithoutSpinner()");
    }
    return loginUrl;
}

bool RYXUserProfile::storeDeviceTokenOrCodeAndGetUserProfile(const std::string& answer, bool browserSignIn) {
    SwitchUserContextToLoginUser guard;
    if (deviceTokenOrCode.empty() && answer.empty()) {
        LF_APPLOG(40, kComponent, "No AuthCode Available, no need to save sign in credentials");
        return true;
    }
    if (!answer.empty()) deviceTokenOrCode = answer;
    return authDeviceTokenAndGetUserProfile(browserSignIn);
}

bool RYXUserProfile::authDeviceTokenAndGetUserProfile(bool browserSignIn) {
    LF_APPLOG(30, kComponent, "Authorizing Login Workflow with Device Token and user's OZM Profile from RYX");
    try {
        RYXWrapper* owner = RYXWrapper::getInstance();
        tarvo::ryxcontroller::RyxController* controller = owner->getRYXController();
        if (!controller) return false;
        CiJson::Value root;
        ParseObject(owner->getWorkflowresultFromMap(RYXWrapper::kWorkflowKey), root);
        const std::string id = root["id"].asString();
        const std::string version = root["version"].asString();
        const std::string instanceId = root["instanceId"].asString();
        const std::string type = root["type"].asString();
        const std::string interceptUrl = root["interceptUrl"].asString();

        // Values go in as they are: the view cut the code at its first "&"
        // and the SDK's redirect parser does not decode.
        using tarvo::ryx::internal::RyxPageMarkers;
        const tarvo::ryx::WorkflowResult first =
            browserSignIn ? tarvo::ryx::WorkflowResult(RyxPageMarkers::kDeviceTokenPageId, instanceId, version,
                                                       RyxPageMarkers::kDeviceTokenPageType,
                                                       interceptUrl + "?device_token=" + Utf8(deviceToken))
                          : tarvo::ryx::WorkflowResult(id, instanceId, version, type,
                                                       interceptUrl + "?code=" + Utf8(deviceTokenOrCode));
        const tarvo::ryx::WorkflowResult second(id, instanceId, version, type,
                                                interceptUrl + "?workflow_completed=true");

        const auto status = controller->ProcessAuthorizationResultSync(first).status;
        if (status) {
            handleRYXError("ProcessAuthorizationResultSync", status);
            return false;
        }
        owner->beginWait(RYXWrapper::kAwaitProfileAfterPage);
        controller->ContinueRequestAfterWorkflow(second);
        if (owner->waitForAnswer(kProfileAfterPageWaitMs) != 0)
            LF_APPLOG(40, kComponent, "Wait timed out while continuing RYX workflow after Process Authorization.");
        else
            getOZMProfile();
        return true;
    } catch (const std::exception&) {
        LF_APPLOG(40, kComponent, "Exception raised executing authDeviceTokenAndGetUserProfile()");
    }
    return false;
}

bool RYXUserProfile::checkIfUserLoggedIn() {
    SwitchUserContextToLoginUser guard;
    LF_APPLOG(20, kComponent, "Checking whether the User is Logged in via RYX");
    getCurrentUserGUID();
    getDeviceID();
    getOZMDeviceID();
    if (personGuid.empty()) {
        LF_APPLOG(30, kComponent, "Empty Person Guid is received from RYX. The User is not logged In");
        return false;
    }
    getOZMProfile();
    return true;
}

void RYXUserProfile::getCurrentUserGUID() {
    LF_APPLOG(30, kComponent, "Getting personGuid from RYX");
    try {
        if (tarvo::ryxcontroller::RyxController* controller = Controller())
            personGuid = Native(controller->GetCurrentUserGuid());
    } catch (const std::exception&) {
        LF_APPLOG(40, kComponent, "Exception raised executing GetCurrentUserGuid()");
    }
}

void RYXUserProfile::getOZMProfile() {
    LF_APPLOG(30, kComponent, "Getting OZM Profile of User from RYX");
    try {
        RYXWrapper* owner = RYXWrapper::getInstance();
        tarvo::ryxcontroller::RyxController* controller = owner->getRYXController();
        if (!controller) return;
        owner->beginWait(RYXWrapper::kAwaitAccessToken);
        controller->GetOzmAccessToken(&RYXWrapper::_AccessTokenReadyCallback, &RYXWrapper::_WorkflowReadyCallback,
                                      false, false, {});
        if (owner->waitForAnswer(kAccessTokenWaitMs) != 0) {
            LF_APPLOG(40, kComponent, "Wait timed out while fetching User's OZM Profile from RYX");
            return;
        }
        const std::string text = Native(owner->getWorkflowresultFromMap(RYXWrapper::kAccessTokenKey));
        getDeviceID();
        getOZMDeviceID();
        setUserProfileJson(text);
        owner->removeWorkflowresultFromMap(RYXWrapper::kAccessTokenKey);
    } catch (const std::exception&) {
        LF_APPLOG(40, kComponent, "Exception raised executing GetOzmAccessToken()");
    }
}

void RYXUserProfile::handleRYXError(const std::string& functionName, const std::error_code& status) {
    if (!status) return;
    LF_APPLOG(40, kComponent, "Error Code received while executing RYX Function: %s RYX Error Message: %s",
              functionName.c_str(), status.message().c_str());
}

void RYXUserProfile::setUserProfileJson(const std::string& text) {
    if (text.empty()) {
        LF_APPLOG(30, kComponent, "Empty User profile json receieved");
        return;
    }
    profileJson = text;
    CiJson::Value root;
    if (!ParseObject(Utf8(text), root)) return;
    authId = Native(root["authId"].asString());
    personGuid = Native(root["userId"].asString());
    email = Native(root["email"].asString());
    accessToken = Native(root["access_token"].asString());
    countryCode = Native(root["countryCode"].asString());
    accountType = Native(root["account_type"].asString());
    const CiJson::Value& accounts = root["serviceAccounts"];
    if (accounts.isArray() && accounts.size() > 0 && accounts[0].isObject()) {
        const CiJson::Value& first = accounts[0];
        serviceLevel = Native(first["serviceLevel"].asString());
        serviceStatus = Native(first["serviceStatus"].asString());
        serviceCode = Native(first["serviceCode"].asString());
    }
}

void RYXUserProfile::getDeviceID() {
    tarvo::ryxcontroller::RyxController* controller = Controller();
    if (!controller) return;
    const auto answer = controller->GetDeviceID();
    if (answer.status) {
        handleRYXError("GetDeviceId", answer.status);
        return;
    }
    deviceId = Native(answer.value);
    if (deviceId.empty()) LF_APPLOG(40, kComponent, "Empty device Details received from RYX");
}

void RYXUserProfile::getOZMDeviceID() {
    tarvo::ryxcontroller::RyxController* controller = Controller();
    if (!controller) return;
    const auto answer = controller->GetOZMDeviceID();
    if (answer.status) {
        handleRYXError("GetOZMDeviceID", answer.status);
        return;
    }
    ozmDeviceId = Native(answer.value);
    if (ozmDeviceId.empty()) LF_APPLOG(40, kComponent, "Empty OZM device ID received from RYX");
}

void RYXUserProfile::getProxyDetails() {
    SwitchUserContextToLoginUser guard;
    try {
        getProxyCredentials();
    } catch (const std::exception&) {
        LF_APPLOG(40, kComponent, "Exception raised executing GetProxyCredentials()");
    }
}

void RYXUserProfile::getProxyCredentials() {
    tarvo::ryxcontroller::RyxController* controller = Controller();
    if (!controller) return;
    const auto answer = controller->GetProxyCredentials();
    if (answer.value && !answer.status) {
        proxyUser = Native(answer.value->GetUserName());
        proxyPassword = Native(answer.value->GetPassword());
        return;
    }
    handleRYXError("GetProxyCredentials", answer.status);
}

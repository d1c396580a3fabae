#include "identity/frame/RyxProfileManager.h"

#include "identity/frame/HttpUtils.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxCommonLibImpl.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/SecureClock.h"
#include "identity/frame/WorkflowEntity.h"
#include "identity/net/OZMConnector.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/telemetry/ControlProfile.h"

namespace tarvo::ryx::internal {

namespace {

using K = RyxProfileAnswerConstants;

// The server settings of every profile answer go to one record; answers
// may be handled on several threads.
std::mutex& ControlProfileMutex() {
    static std::mutex mutex;
    return mutex;
}
ControlProfile& ProcessControlProfile() {
    static ControlProfile profile;
    return profile;
}

uint64_t UnsignedMember(const Json::Value& object, const char* name, uint64_t fallback, bool positive) {
    const Json::Value& member = object[name];
    if (!member.isUInt64()) return fallback;
    const uint64_t value = member.asUInt64();
    return positive && value == 0 ? fallback : value;
}

std::string DeviceId() {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    return factory ? factory->GetDeviceID() : std::string();
}

}  // namespace

RyxProfile RyxProfileManager::ProfileFromAnswer(const std::string& body, Json::Value* control) {
    if (control) *control = Json::Value();
    Json::Value answer;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    std::string profileId;
    uint64_t refreshInterval = K::kDefaultRefreshInterval;
    uint64_t controlCreated = 0;
    if (reader->parse(body.data(), body.data() + body.size(), &answer, &errors) && answer.isObject()) {
        const Json::Value& id = answer[K::kProfileId];
        if (id.isString()) profileId = id.asString();
        refreshInterval = UnsignedMember(answer, K::kRefreshInterval, K::kDefaultRefreshInterval, true);
        controlCreated = UnsignedMember(answer, K::kControlProfileCreated, 0, false);
        if (control && answer[K::kControlProfile].isObject()) *control = answer[K::kControlProfile];
    }
    return RyxProfile(body, profileId, SecureClock::GetCurrentTimestamp(0), refreshInterval, OperatingMode(1),
                      DeviceId(), controlCreated);
}

RyxProfileManager* RyxProfileManager::GetInstance() {
    static RyxProfileManager manager;
    return &manager;
}

std::shared_ptr<const GetRyxProfileResult> RyxProfileManager::GetCachedProfile() {
    std::lock_guard<std::mutex> lock(mCacheMutex);
    return mCachedProfile;
}

std::shared_ptr<const GetRyxProfileResult> RyxProfileManager::GetPrefetchedProfile() {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const std::unique_ptr<UserPrincipalManager> principals = factory ? factory->GetUserPrincipalManager() : nullptr;
    if (!principals) return nullptr;
    std::string text;
    if (principals->GetUserProfile(text) != PrincipalMgrSuccess) return nullptr;
    return std::make_shared<const GetRyxProfileResult>("", ProfileFromAnswer(text, nullptr), std::error_code());
}

std::shared_ptr<const GetRyxProfileResult> RyxProfileManager::AcceptFetchedProfile(const std::string& body) {
    Json::Value control;
    auto result = std::make_shared<const GetRyxProfileResult>("", ProfileFromAnswer(body, &control), std::error_code());

    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const std::unique_ptr<UserPrincipalManager> principals = factory ? factory->GetUserPrincipalManager() : nullptr;
    PrincipalMgrOperationStatus status = PrincipalMgrSuccess;
    const std::unique_ptr<UserPrincipalEntity> principal = principals ? principals->GetUserPrincipal(status) : nullptr;
    if (principal) InMemoryStorage::GetInstance()->SetPrincipal(principal->GetDeviceToken());

    if (control.isObject()) {
        std::lock_guard<std::mutex> lock(ControlProfileMutex());
        ProcessControlProfile().Deserialize(control);
    }
    {
        std::lock_guard<std::mutex> lock(mCacheMutex);
        mCachedProfile = result;
    }
    if (principal && principals->SaveUserProfile(body, principal->GetIdentifierForOZMInteraction()) !=
                         PrincipalMgrSuccess)
        RyxLog(RyxLogError, K::kComponent, "The fetched profile was not stored");
    return result;
}

void RyxProfileManager::ClearCachedProfile() {
    std::lock_guard<std::mutex> lock(mCacheMutex);
    mCachedProfile.reset();
}

std::shared_ptr<GetRyxProfileResultInternal> RyxProfileManager::FailureAnswer(RyxStatusCode status) {
    RyxLog(RyxLogError, K::kComponent, "GetLatestProfile: RyxStatusCode:%u", unsigned(status));
    return std::make_shared<GetRyxProfileResultInternal>(make_error_code(status));
}

std::shared_ptr<GetRyxProfileResultInternal> RyxProfileManager::SignedOutAnswer(bool pageResultGiven) {
    const RyxProfile noUser = ProfileFromAnswer(K::kProfileWithoutUser, nullptr);
    if (!pageResultGiven) {
        RyxLog(RyxLogInfo, K::kComponent, "GetLatestProfile: nobody is signed in");
        return std::make_shared<GetRyxProfileResultInternal>(
            std::make_shared<GetRyxProfileResult>("", noUser, make_error_code(RyxUserSignedOut)),
            PlimbResponseTypeSignedOut);
    }
    std::string embeddedUrl;
    std::string browserUrl;
    RyxStatusCode status = RyxCommonLibImpl::GetInstance()->GetOzmPlovetInternalExternalBrowserUrls(embeddedUrl, browserUrl);
    if (status == RyxSuccess && embeddedUrl.empty()) status = RyxSignInPageUnavailable;
    if (status != RyxSuccess) return FailureAnswer(status);

    using P = RyxSignInPageConstants;
    const WorkflowEntity page(P::kWorkflowType, "", HttpUtils::GenerateRandomGuid(), P::kWorkflowId, embeddedUrl,
                              embeddedUrl, OZMConnector::GetTerminationUri(), false, WorkflowAbortActionClose,
                              nullptr, "", nullptr, nullptr, nullptr, nullptr);
    std::string workflow;
    if (!page.Serialize(workflow)) return FailureAnswer(RyxGenericFailure);
    RyxLog(RyxLogInfo, K::kComponent, "GetLatestProfile: nobody is signed in, the sign-in page is to be shown");
    return std::make_shared<GetRyxProfileResultInternal>(
        std::make_shared<GetRyxProfileResult>(workflow, noUser, make_error_code(RyxUserSignedOut)),
        PlimbResponseTypeWorkflow);
}

std::shared_ptr<GetRyxProfileResultInternal> RyxProfileManager::FetchSignedInProfile(bool pageResultGiven) {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const std::unique_ptr<UserPrincipalManager> principals = factory->GetUserPrincipalManager();
    if (!principals) return FailureAnswer(RyxComponentUnavailable);
    PrincipalMgrOperationStatus readStatus = PrincipalMgrSuccess;
    const std::unique_ptr<UserPrincipalEntity> principal = principals->GetUserPrincipal(readStatus);
    if (!principal || principal->GetDeviceToken().empty()) {
        const RyxStatusCode status = readStatus == PrincipalMgrSuccess
                                         ? RyxNoStoredPrincipal
                                         : RyxCommonLibImpl::MapPrincipalMgrReadStatusToRyxStatusCode(readStatus);
        return status == RyxNoStoredPrincipal ? SignedOutAnswer(pageResultGiven) : FailureAnswer(status);
    }

    const auto token = RyxCommonLibImpl::GetInstance()->OzmAccessToken(false);
    const auto tokenStatus = RyxStatusCode(token.status.value());
    // The stored sign-in was refused (and, for 220, already signed out here).
    if (tokenStatus == RyxNoStoredPrincipal || tokenStatus == RyxDeviceTokenInvalidSignedOut)
        return SignedOutAnswer(pageResultGiven);
    if (tokenStatus != RyxSuccess) return FailureAnswer(tokenStatus);

    const std::unique_ptr<OZMConnector> client = RYXLibFactory::GetOZMConnectorObj("", "", "");
    if (!client || !token.value) return FailureAnswer(RyxComponentUnavailable);
    std::string answer = token.value->GetAccessToken();
    OZMFetchAccessTokenParsedData parsed;
    if (client->ParseOZMFetchAccessTokenResponse(answer, parsed) != OZMConnectorSuccess || parsed.accessToken.empty())
        return FailureAnswer(RyxGenericFailure);
    std::string body;
    const OZMConnectorStatus fetchStatus = client->FetchProfile(parsed.accessToken, body, false);
    if (fetchStatus != OZMConnectorSuccess)
        return FailureAnswer(RyxCommonLibImpl::MapConnectorErrorToRyxStatusCode(fetchStatus));

    const std::shared_ptr<const GetRyxProfileResult> accepted = AcceptFetchedProfile(body);
    RyxLog(RyxLogInfo, K::kComponent, "GetLatestProfile: the signed-in user's profile was fetched");
    // The caller gets its own copy; the cached one stays as it is.
    return std::make_shared<GetRyxProfileResultInternal>(std::make_shared<GetRyxProfileResult>(*accepted),
                                                         PlimbResponseTypeProfile);
}

std::shared_ptr<GetRyxProfileResultInternal> RyxProfileManager::GetLatestProfile(
    std::unique_ptr<WorkflowResult> workflowResult, GetLatestCallSequence, GetProfileType profileType) {
    try {
        const bool pageResultGiven = workflowResult != nullptr;
        if (pageResultGiven && workflowResult->GetId() == RyxFixedWorkflowResultTexts::kSignOutId) {
            RyxLog(RyxLogInfo, K::kComponent, "GetLatestProfile: signing out locally first");
            RyxCommonLibImpl::GetInstance()->HandleTokenInvalidation();
        }
        if (profileType == GetProfileTypeUnauthenticated) return SignedOutAnswer(pageResultGiven);
        return FetchSignedInProfile(pageResultGiven);
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, K::kComponent, "GetLatestProfile: %s", e.what());
    } catch (...) {
    }
    return FailureAnswer(RyxGenericFailure);
}

}  // namespace tarvo::ryx::internal

#include "identity/frame/RyxAppLib.h"

#include "identity/frame/Logger.h"
#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxCommonLibImpl.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/TarvoEndpointConfig.h"
#include "identity/platform/OSUtils.h"
#include "identity/storage/FileHandlingUtils.h"

namespace tarvo::ryx {

using internal::Logger;
using internal::RyxAppLibConstants;
using internal::RyxCommonLibImpl;
using internal::RYXLibFactory;

std::unique_ptr<RyxAppLib> RyxAppLib::mInstance;
std::mutex RyxAppLib::mInstanceMutex;

namespace {

using C = RyxAppLibConstants;

// One line of the front under the logger lock; a missing logger or any
// failure drops the line and nothing else.
template <typename... Args>
void FrontLog(const std::string& component, internal::Log_Level level, const char* format,
              Args... args) noexcept {
    try {
        std::lock_guard<std::mutex> lock(Logger::mLoggerMutex);
        std::shared_ptr<Logger> logger = RYXLibFactory::GetLoggerInstance(component, "", "");
        if (logger) logger->log(level, "", "", format, args...);
    } catch (...) {
    }
}

RyxCommonLibImpl* Impl() { return RYXLibFactory::GetRyxCommonLibImpl(); }

bool IsUsableProfileStatus(int status) { return status == 0 || (status >= 402 && status <= 408); }

std::shared_ptr<GetRyxProfileResult> StatusOnlyProfile(RyxStatusCode status) {
    return std::make_shared<GetRyxProfileResult>("", RyxProfile(), make_error_code(status));
}

// A public getter's answer from what the manager gave: the status is the
// fetch status, and the value a copy the host may keep.
APIStatusResult<GetRyxProfileResult> ProfileAnswer(const std::shared_ptr<const GetRyxProfileResult>& fetched,
                                                   RyxStatusCode none) {
    APIStatusResult<GetRyxProfileResult> result;
    if (!fetched) {
        result.status = make_error_code(none);
        result.value = StatusOnlyProfile(none);
        return result;
    }
    result.status = make_error_code(static_cast<RyxStatusCode>(fetched->GetProfileFetchStatusCode().value()));
    result.value = std::make_shared<GetRyxProfileResult>(fetched->GetWorkflow(), fetched->GetRyxProfile(),
                                                         result.status);
    return result;
}

}  // namespace

RyxAppLib::RyxAppLib() : mComponentName(C::kComponent) {}

RyxAppLib::~RyxAppLib() = default;

RyxAppLib* RyxAppLib::GetInstance() {
    std::lock_guard<std::mutex> lock(mInstanceMutex);
    if (!mInstance) mInstance.reset(new RyxAppLib());
    return mInstance.get();
}

bool RyxAppLib::ResetState() {
    std::lock_guard<std::mutex> lock(mInstanceMutex);
    std::unique_ptr<RyxAppLib> fresh(new RyxAppLib());
    mInstance.swap(fresh);
    fresh.reset();
    // Under the instance lock, so a concurrent GetInstance waits for the whole reset.
    return RYXLibFactory::ResetState();
}

// ---------------------------------------------------------------------------
// Configuration

APIStatusResult<internal::SetConfigResultInternal> RyxAppLib::SetConfig(const RyxAppLibConfig& config) {
    APIStatusResult<internal::SetConfigResultInternal> result;
    result.value = std::make_shared<internal::SetConfigResultInternal>();
    if (mConfigured.load()) {
        result.status = make_error_code(RyxAlreadyConfigured);
        const std::string message = result.status.message();
        FrontLog(mComponentName, internal::LOG_LEVEL_DEBUG, C::kApiStatusFormat, C::kSetConfig,
                 message.c_str());
        return result;
    }

    InitializeLogger(config.applicationId, config.applicationVersion);
    internal::FileHandlingUtils::SetFolderPermissions();

    TarvoEnvironment environment = TarvoEnvironmentProduction;
    if (config.environment != TarvoEnvironmentDiscover) {
        environment = internal::MapEnvironment(config.environment);
    } else {
        FrontLog(mComponentName, internal::LOG_LEVEL_INFO, C::kDiscoverFormat, C::kSetConfig);
        if (!internal::DiscoverEnvironment(environment)) environment = TarvoEnvironmentProduction;
    }

    std::string osName;
    std::string osVersion;
    internal::GetOSName(osName);
    internal::GetOSVersion(osVersion);
    FrontLog(mComponentName, internal::LOG_LEVEL_INFO, C::kOsFormat, C::kSetConfig, osName.c_str(),
             osVersion.c_str());

    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    factory->SetRYXConfigSettings(std::make_unique<internal::RYXConfigSettings>(
        config.clientId, config.clientSecret, config.clientScope, config.applicationId,
        config.applicationVersion, internal::kRyxLibVersion, osName, osVersion, environment, nullptr));
    factory->SetIsAppSandboxed(config.appSandboxed);

    mConfigured.exchange(true);
    FrontLog(mComponentName, internal::LOG_LEVEL_INFO, C::kConfiguredFormat, C::kSetConfig,
             internal::kRyxLibVersion, static_cast<int>(environment));

    Impl()->SetExternalBrowserAuthParam(config.externalBrowserParameters);

    // The client id is the host's record as given (empty when the defaults apply); never the secret.
    FrontLog(mComponentName, internal::LOG_LEVEL_INFO, C::kConfigRecordFormat, C::kSetConfig,
             config.clientId.c_str(), config.applicationId.c_str(), config.applicationVersion.c_str(),
             static_cast<unsigned>(config.resetSelector));
    return result;
}

std::error_code RyxAppLib::SetAppRuntimeConfig(const AppRuntimeConfig& config) {
    try {
        RYXLibFactory::GetInstance()->SetRYXAppRuntimeConfigSettings(
            std::make_unique<AppRuntimeConfig>(config));
    } catch (...) {
        // Only an allocation can fail here; the host's call still answers 0.
    }
    FrontLog(mComponentName, internal::LOG_LEVEL_INFO, C::kRuntimeConfigFormat, C::kSetAppRuntimeConfig,
             config.locale.c_str());
    return make_error_code(RyxSuccess);
}

void RyxAppLib::InitializeLogger(const std::string& appId, const std::string& appVersion) {
    try {
        std::lock_guard<std::mutex> lock(Logger::mLoggerMutex);
        // The first request names the SDK's log file after the application.
        std::shared_ptr<Logger> logger = RYXLibFactory::GetLoggerInstance(mComponentName, appId, appVersion);
        if (logger) logger->info(C::kLoggerReadyFormat, C::kInitializeLogger);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Operations without a configuration check

std::error_code RyxAppLib::SetProxyCredentials(const std::string& userName, const std::string& password,
                                               bool persist) {
    return Impl()->SetProxyCredentials(userName, password, persist);
}

APIStatusResult<GetProxyCredentialsApiResult> RyxAppLib::GetProxyCredentials() {
    return Impl()->GetProxyCredentials();
}

std::error_code RyxAppLib::GetOzmPlovetInternalExternalBrowserUrls(std::string& embeddedUrl,
                                                                   std::string& browserUrl) {
    return make_error_code(Impl()->GetOzmPlovetInternalExternalBrowserUrls(embeddedUrl, browserUrl));
}

std::error_code RyxAppLib::HandleTokenInvalidation() {
    Impl()->HandleTokenInvalidation();  // always true
    return make_error_code(RyxSuccess);
}

internal::InMemoryStorage* RyxAppLib::GetInMemoryStore() { return RYXLibFactory::GetInMemoryStore(); }

void RyxAppLib::ClearLocalCredentials() { RYXLibFactory::GetInstance()->ClearLocalCredentials(); }

// ---------------------------------------------------------------------------
// Operations with a configuration check

APIStatusResult<ProcessAuthResultApiResult> RyxAppLib::ProcessAuthorizationResult(
    const WorkflowResult& result) {
    APIStatusResult<ProcessAuthResultApiResult> answer;
    if (!mConfigured.load())
        answer.status = make_error_code(RyxNotConfigured);
    else
        answer = Impl()->ProcessAuthorizationResult(result);
    RyxCommonLibImpl::LogRyxAPIStatus(mComponentName, C::kProcessAuthorizationResult, answer.status);
    return answer;
}

APIStatusResult<const GetPrincipalApiResult> RyxAppLib::GetPrincipal() {
    APIStatusResult<const GetPrincipalApiResult> answer;
    if (!mConfigured.load())
        answer.status = make_error_code(RyxNotConfigured);
    else
        answer = Impl()->GetPrincipal();
    RyxCommonLibImpl::LogRyxAPIStatus(mComponentName, C::kGetPrincipal, answer.status);
    return answer;
}

APIStatusResult<GetOzmAccessTokenApiResult> RyxAppLib::OzmAccessToken(bool forceRefresh) {
    APIStatusResult<GetOzmAccessTokenApiResult> answer;
    if (!mConfigured.load())
        answer.status = make_error_code(RyxNotConfigured);
    else
        answer = Impl()->OzmAccessToken(forceRefresh);
    RyxCommonLibImpl::LogRyxAPIStatus(mComponentName, C::kOzmAccessToken, answer.status);
    return answer;
}

APIStatusResult<std::string> RyxAppLib::OzmCachedAccessToken() {
    APIStatusResult<std::string> answer;
    if (!mConfigured.load())
        answer.status = make_error_code(RyxNotConfigured);
    else
        answer = Impl()->OzmCachedAccessToken();
    return answer;
}

APIStatusResult<GetOzmContinueTokenApiResult> RyxAppLib::OzmContinueToken(const std::string& accessToken,
                                                                          const std::string& clientId,
                                                                          const std::string& redirectUrl,
                                                                          const std::string& scope,
                                                                          const std::string& responseType) {
    APIStatusResult<GetOzmContinueTokenApiResult> answer;
    if (!mConfigured.load())
        answer.status = make_error_code(RyxNotConfigured);
    else
        answer = Impl()->OzmContinueToken(accessToken, clientId, redirectUrl, scope, responseType);
    RyxCommonLibImpl::LogRyxAPIStatus(mComponentName, C::kOzmContinueToken, answer.status);
    return answer;
}

// ---------------------------------------------------------------------------
// Profile getters

namespace {

// The getters' common end: a usable profile's id, then the status line.
void LogProfileAnswer(const std::string& component, const char* apiName,
                      const APIStatusResult<GetRyxProfileResult>& answer, bool withProfileId) {
    if (withProfileId && answer.value && IsUsableProfileStatus(answer.status.value()))
        FrontLog(component, internal::LOG_LEVEL_INFO, C::kProfileIdFormat, apiName,
                 answer.value->GetRyxProfile().GetRyxProfileId().c_str());
    RyxCommonLibImpl::LogRyxAPIStatus(component, apiName, answer.status);
}

}  // namespace

APIStatusResult<GetRyxProfileResult> RyxAppLib::GetPrefetchedRyxProfile() {
    APIStatusResult<GetRyxProfileResult> answer;
    if (!mConfigured.load()) {
        answer = ProfileAnswer(nullptr, RyxProfileNotConfigured);
    } else if (std::shared_ptr<internal::IRyxProfileManager> manager = RYXLibFactory::GetProfileManager()) {
        answer = ProfileAnswer(manager->GetPrefetchedProfile(), RyxNoProfileSource);
    } else {
        answer = ProfileAnswer(nullptr, RyxComponentUnavailable);
    }
    LogProfileAnswer(mComponentName, C::kGetPrefetchedRyxProfile, answer, true);
    return answer;
}

APIStatusResult<GetRyxProfileResult> RyxAppLib::GetCachedRyxProfile() {
    APIStatusResult<GetRyxProfileResult> answer;
    if (!mConfigured.load()) {
        answer = ProfileAnswer(nullptr, RyxProfileNotConfigured);
    } else if (std::shared_ptr<internal::IRyxProfileManager> manager = RYXLibFactory::GetProfileManager()) {
        answer = ProfileAnswer(manager->GetCachedProfile(), RyxNoProfileSource);
    } else {
        answer = ProfileAnswer(nullptr, RyxComponentUnavailable);
    }
    LogProfileAnswer(mComponentName, C::kGetCachedRyxProfile, answer, true);
    return answer;
}

APIStatusResult<internal::GetRyxProfileResultInternal> RyxAppLib::GetLatestRyxProfile(
    std::unique_ptr<WorkflowResult> workflowResult, GetLatestCallSequence callSequence,
    GetProfileType profileType) {
    std::shared_ptr<internal::GetRyxProfileResultInternal> fetched;
    RyxStatusCode none = RyxProfileNotConfigured;
    if (mConfigured.load()) {
        none = RyxComponentUnavailable;
        if (std::shared_ptr<internal::IRyxProfileManager> manager = RYXLibFactory::GetProfileManager()) {
            none = RyxGenericFailure;
            fetched = manager->GetLatestProfile(std::move(workflowResult), callSequence, profileType);
        }
    }

    // An answer without a fetch result counts as no answer.
    const std::shared_ptr<GetRyxProfileResult> inner = fetched ? fetched->GetRyxProfileResult() : nullptr;
    const APIStatusResult<GetRyxProfileResult> publicAnswer = ProfileAnswer(inner, none);
    APIStatusResult<internal::GetRyxProfileResultInternal> answer;
    answer.status = publicAnswer.status;
    answer.value = inner ? std::make_shared<internal::GetRyxProfileResultInternal>(
                               publicAnswer.value, fetched->GetPlimbResponseType())
                         : std::make_shared<internal::GetRyxProfileResultInternal>(answer.status);
    LogProfileAnswer(mComponentName, C::kGetLatestRyxProfile, publicAnswer, false);
    return answer;
}

}  // namespace tarvo::ryx

#include "identity/frame/RyxCommonLibImpl.h"

#include <cstdint>
#include <iterator>
#include <new>

#include "identity/frame/GenericUtils.h"
#include "identity/frame/HttpUtils.h"
#include "identity/frame/Logger.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxPageMarkers.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxProfileManager.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/platform/StringUtils.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/storage/RyxuHelper.h"
#include "identity/storage/StorageManager.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

std::unique_ptr<RyxCommonLibImpl> RyxCommonLibImpl::sInstance;
std::once_flag RyxCommonLibImpl::sOnce;

namespace {

constexpr uint32_t kConnectorStatusCodes[] = {
    0,   5,   238, 301, 105, 501, 101, 102, 106, 103,  // 0-9
    108, 104, 501, 501, 239, 240, 241, 242, 317, 302,  // 10-19
    303, 304, 305, 306, 307, 503, 308, 309, 311, 312,  // 20-29
    313, 314, 315, 316, 318, 319, 320, 321, 323, 322,  // 30-39
    324, 326, 327, 328,                                // 40-43
};

// The reading and saving forms differ only in entry 6.
constexpr uint32_t kPrincipalReadCodes[] = {0, 240, 239, 237, 238, 238, 218, 102, 5, 106, 104, 103};
constexpr uint32_t kPrincipalSaveCodes[] = {0, 240, 239, 237, 238, 238, 242, 102, 5, 106, 104, 103};

// Setting distinguishes more storage failures than reading does.
constexpr uint32_t kProxySetCodes[] = {0, 503, 245, 246, 503, 5, 243, 244, 242, 238, 503, 251};

template <size_t N>
RyxStatusCode Lookup(const uint32_t (&table)[N], int32_t value, RyxStatusCode above) {
    const auto index = static_cast<uint32_t>(value);
    return index < N ? static_cast<RyxStatusCode>(table[index]) : above;
}

}  // namespace

RyxCommonLibImpl* RyxCommonLibImpl::GetInstance() {
    std::call_once(sOnce, [] { sInstance.reset(new RyxCommonLibImpl()); });
    return sInstance.get();
}

void RyxCommonLibImpl::LogRyxAPIStatus(std::string componentName, std::string apiName,
                                       std::error_code status) noexcept {
    try {
        std::lock_guard<std::mutex> lock(Logger::mLoggerMutex);
        std::shared_ptr<Logger> logger = RYXLibFactory::GetLoggerInstance(componentName, "", "");
        if (!logger) return;
        const std::string message = status.message();
        if (status.value() == 0) {
            logger->info(RyxAppLibConstants::kApiStatusFormat, apiName.c_str(), message.c_str());
        } else {
            const std::string errorId = std::to_string(status.value());
            logger->error(errorId.c_str(), RyxAppLibConstants::kApiStatusFormat, apiName.c_str(), message.c_str());
        }
    } catch (...) {
    }
}

void RyxCommonLibImpl::SetExternalBrowserAuthParam(const RyxExternalBrowserAuthParam& param) {
    std::lock_guard<std::mutex> lock(mParamMutex);
    mExternalBrowserAuthParam = param;
}

RyxExternalBrowserAuthParam RyxCommonLibImpl::GetExternalBrowserAuthParam() const {
    std::lock_guard<std::mutex> lock(mParamMutex);
    return mExternalBrowserAuthParam;
}

RyxStatusCode RyxCommonLibImpl::MapProxySetStorageStatus(SecureStorageStatus status) {
    return Lookup(kProxySetCodes, status, RyxGenericFailure);
}

RyxStatusCode RyxCommonLibImpl::MapProxyGetStorageStatus(SecureStorageStatus status) {
    // 11 has no name of its own.
    switch (static_cast<int32_t>(status)) {
        case SecureStorageItemNotFound:
            return RyxStatusCode(242);
        case SecureStorageAccessDenied:
            return RyxStatusCode(238);
        case 11:
            return RyxStatusCode(251);
        default:
            return RyxGenericFailure;
    }
}

std::error_code RyxCommonLibImpl::SetProxyCredentials(const std::string& userName, const std::string& password,
                                                      bool persist) {
    static const char* const kOperation = "SetProxyCredentials";
    SecureStorageStatus storageStatus = SecureStorageNotPerformed;
    try {
        if (std::unique_ptr<StorageManager> storage = RYXLibFactory::GetStorageManagerObject(OperatingMode(1)))
            storageStatus = storage->SetProxyCredentials(userName, password, persist);
    } catch (...) {
        storageStatus = SecureStorageExceptionCaught;
    }
    // The helper's answer, or its failure, never changes the status.
    try {
        if (persist) {
            std::string userNameUtf8;
            std::string passwordUtf8;
            // Without a user name the pair is being cleared: the password is ignored, as in storage.
            const std::string& handedPassword = userName.empty() ? userName : password;
            if (StringUtils::NativeToUTF8(userName, userNameUtf8) &&
                StringUtils::NativeToUTF8(handedPassword, passwordUtf8)) {
                if (const std::shared_ptr<RyxuHelper> helper = RYXLibFactory::GetRyxuHelperInstance())
                    helper->SetProxyCredentials(userNameUtf8, passwordUtf8);
            } else {
                RyxLog(RyxLogError, kComponentName, "%s: the credentials are not convertible; the helper is not told",
                       kOperation);
            }
        }
    } catch (...) {
    }
    const RyxStatusCode status = MapProxySetStorageStatus(storageStatus);
    RyxLog(RyxLogInfo, kComponentName, "%s: %s RyxStatusCode:%u", kOperation,
           SecureStorageStatusToString(storageStatus).c_str(), unsigned(status));
    return make_error_code(status);
}

APIStatusResult<GetProxyCredentialsApiResult> RyxCommonLibImpl::GetProxyCredentials() {
    static const char* const kOperation = "GetProxyCredentials";
    APIStatusResult<GetProxyCredentialsApiResult> result;
    RyxStatusCode status = RyxGenericFailure;
    SecureStorageStatus storageStatus = SecureStorageNotPerformed;
    try {
        std::string userName;
        std::string password;
        if (std::unique_ptr<StorageManager> storage = RYXLibFactory::GetStorageManagerObject(OperatingMode(1)))
            storageStatus = storage->GetProxyCredentials(userName, password);
        if (storageStatus == SecureStorageSuccess) {
            std::string userNameUtf8;
            std::string passwordUtf8;
            if (StringUtils::NativeToUTF8(userName, userNameUtf8) && StringUtils::NativeToUTF8(password, passwordUtf8)) {
                result.value = std::make_shared<GetProxyCredentialsApiResult>(userNameUtf8, passwordUtf8);
                status = RyxSuccess;
            } else {
                status = RyxProxyRecordFailure;
            }
        } else {
            status = MapProxyGetStorageStatus(storageStatus);
        }
    } catch (...) {
        result.value.reset();
        status = RyxProxyRecordFailure;
    }
    result.status = make_error_code(status);
    RyxLog(RyxLogInfo, kComponentName, "%s: %s RyxStatusCode:%u", kOperation,
           SecureStorageStatusToString(storageStatus).c_str(), unsigned(status));
    return result;
}

APIStatusResult<const GetPrincipalApiResult> RyxCommonLibImpl::GetPrincipal() {
    static const char* const kOperation = "GetPrincipal";
    APIStatusResult<const GetPrincipalApiResult> result;
    RyxStatusCode status = RyxSuccess;
    try {
        const std::unique_ptr<UserPrincipalManager> manager = RYXLibFactory::GetInstance()->GetUserPrincipalManager();
        if (!manager) {
            status = RyxGenericFailure;
        } else {
            PrincipalMgrOperationStatus managerStatus = PrincipalMgrSuccess;
            const std::unique_ptr<UserPrincipalEntity> principal = manager->GetUserPrincipal(managerStatus);
            const std::string deviceToken = principal ? principal->GetDeviceToken() : std::string();
            status = MapPrincipalMgrReadStatusToRyxStatusCode(managerStatus);
            if (managerStatus == PrincipalMgrSuccess && principal && !deviceToken.empty())
                result.value = std::make_shared<const GetPrincipalApiResult>(
                    principal->GetIdentifierForOZMInteraction(), deviceToken, principal->GetUserId(), "");
            else if (managerStatus != PrincipalMgrNotFound)
                result.value = std::make_shared<const GetPrincipalApiResult>();
        }
    } catch (...) {
        result.value.reset();
        status = RyxGenericFailure;
    }
    result.status = make_error_code(status);
    RyxLog(RyxLogInfo, kComponentName, "%s: RyxStatusCode:%u", kOperation, unsigned(status));
    return result;
}

bool RyxCommonLibImpl::HandleTokenInvalidation() const {
    static const char* const kOperation = "HandleTokenInvalidation";
    RyxLog(RyxLogInfo, kComponentName, "%s: signing the user out on this machine", kOperation);
    // Each step is guarded on its own: a failing one must not keep the later
    // ones from clearing what they hold.
    const auto step = [](auto&& run) {
        try {
            run();
        } catch (...) {
        }
    };
    std::unique_ptr<UserPrincipalManager> manager;
    std::unique_ptr<OZMConnector> client;
    std::unique_ptr<StorageManager> storage;
    step([&] { manager = RYXLibFactory::GetInstance()->GetUserPrincipalManager(); });
    step([&] { client = RYXLibFactory::GetOZMConnectorObj("", "", ""); });
    step([&] { storage = RYXLibFactory::GetStorageManagerObject(OperatingMode(1)); });
    step([&] {
        if (manager) manager->DeleteUserPrincipal();
    });
    // The caches are process-wide, so they are emptied even when no client could be made.
    step([&] {
        if (client)
            client->ClearAllCachedTokenMaps();
        else
            OZMConnector::CleanAllCachedMaps();
    });
    step([&] {
        if (storage) storage->RemoveOSUserGuid();
    });
    step([] { RYXLibFactory::GetInMemoryStore()->Flush(); });
    // No reader may get the former user's profile.
    step([] { RyxProfileManager::GetInstance()->ClearCachedProfile(); });
    return true;
}

namespace {

// The two texts around the digests of a re-authentication's report.
constexpr const char kReauthOldPrefix[] = "ReauthOld:";
constexpr const char kReauthNewPrefix[] = "|ReauthNew:";
static_assert(sizeof(kReauthOldPrefix) - 1 == 10 && sizeof(kReauthNewPrefix) - 1 == 11);
// The digest routine refuses empty data, but a first sign-in has no previous
// device token and the report must still carry a digest of it.
constexpr const char kSha512OfEmptyText[] =
    "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
    "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e";

}  // namespace

APIStatusResult<ProcessAuthResultApiResult> RyxCommonLibImpl::ProcessAuthorizationResult(const WorkflowResult& result) {
    static const char* const kOperation = "ProcessAuthorizationResult";
    APIStatusResult<ProcessAuthResultApiResult> answer;
    RyxStatusCode status = RyxSuccess;
    try {
        answer.value = std::make_shared<ProcessAuthResultApiResult>(std::string());
        const std::string response = result.GetResponse();
        const bool deviceTokenAnswer = result.GetId() == RyxPageMarkers::kDeviceTokenPageId &&
                                       result.GetType() == RyxPageMarkers::kDeviceTokenPageType;
        const bool reauthentication = result.GetId() == RyxPageMarkers::kReauthenticationPageId;
        std::string authCode;
        std::string deviceToken;
        const bool parsed =
            deviceTokenAnswer ? HttpUtils::ParseDeviceTokenFromPlovetRedirectUrl(response, deviceToken) == 0
                              : HttpUtils::ParseAuthCodeFromPlovetRedirectUrl(response, authCode) == 0;
        if (!parsed) {
            status = RyxRedirectWithoutResult;
        } else {
            RYXLibFactory* factory = RYXLibFactory::GetInstance();
            const std::unique_ptr<OZMConnector> client = RYXLibFactory::GetOZMConnectorObj("", "", "");
            bool answerFlag = false;
            bool newDeviceToken = false;
            std::string rawAnswer;
            std::string debugId;
            bool exchanged = true;
            if (!deviceTokenAnswer) {
                std::string accessToken;
                uint64_t lifetime = 0;
                OZMConnectorStatus clientStatus = OZMConnectorInternalError;
                if (result.GetId() == RyxPageMarkers::kSystemBrowserPageId) {
                    const RyxExternalBrowserAuthParam external = GetExternalBrowserAuthParam();
                    std::unique_ptr<OZMConnector> own;
                    if (!external.clientId.empty())
                        own = RYXLibFactory::GetOZMConnectorObj("", external.clientId, external.clientSecret);
                    const OZMConnector* chosen = external.clientId.empty() ? client.get() : own.get();
                    std::string scratch;
                    if (chosen)
                        clientStatus = chosen->FetchDeviceTokenFromAuthCodeForSystemBrowser(
                            authCode, factory->GetIdentifierForOZMInteraction(false), deviceToken, accessToken,
                            lifetime, scratch);
                } else if (client) {
                    debugId = client->GetXDebugIdFromMap(result.GetInstanceId());
                    const std::string identifier = factory->GetIdentifierForOZMInteraction(false);
                    const std::string instanceId = reauthentication ? result.GetInstanceId() : std::string();
                    clientStatus = client->FetchDeviceTokenForAuthCode(authCode, identifier, instanceId, deviceToken,
                                                                       accessToken, lifetime, answerFlag, rawAnswer);
                }
                if (clientStatus != OZMConnectorSuccess) {
                    status = MapConnectorErrorToRyxStatusCode(clientStatus);
                    RyxLog(RyxLogError, kComponentName, "%s: the code exchange failed RyxStatusCode:%u", kOperation,
                           unsigned(status));
                    exchanged = false;
                } else if (reauthentication) {
                    std::string previous;
                    if (std::unique_ptr<UserPrincipalManager> manager = factory->GetUserPrincipalManager()) {
                        PrincipalMgrOperationStatus readStatus = PrincipalMgrSuccess;
                        if (const std::unique_ptr<UserPrincipalEntity> record = manager->GetUserPrincipal(readStatus))
                            previous = record->GetDeviceToken();
                    }
                    std::string previousHash;
                    std::string newHash;
                    if (previous.empty())
                        previousHash = kSha512OfEmptyText;
                    else
                        GenericUtils::ComputeSHA512Hash(previous, previousHash);
                    GenericUtils::ComputeSHA512Hash(deviceToken, newHash);
                    const std::string message = kReauthOldPrefix + previousHash + kReauthNewPrefix + newHash;
                    const OZMConnectorConfig* config = client ? client->GetConfig() : nullptr;
                    const std::unique_ptr<ITarvoEndpointConfig> endpoints = factory->GetTarvoEndpointConfig();
                    RyxIngestNetworkEvent::SubmitEvent(
                        RyxIngestEventSubCategory(107), config ? config->GetClientId() : std::string(),
                        config ? config->GetClientScope() : std::string(), RyxSuccess, 200, message, 0,
                        endpoints ? endpoints->GetOzmFetchAccessTokenUrlPath() : std::string(),
                        debugId, RyxIngestEventType(0));
                    RyxLog(RyxLogInfo, kComponentName, "%s: %s", kOperation, message.c_str());
                    newDeviceToken = true;
                }
            }
            if (exchanged) {
                RyxLog(RyxLogInfo, kComponentName, "%s: new device token %d", kOperation, int(newDeviceToken));
                PrincipalMgrOperationStatus managerStatus = PrincipalMgrOperationStatus(12);
                if (std::unique_ptr<UserPrincipalManager> manager = factory->GetUserPrincipalManager()) {
                    const std::string identifier = factory->GetIdentifierForOZMInteraction(true);
                    managerStatus = manager->SaveUserPrincipal(deviceToken, identifier, newDeviceToken,
                                                               answerFlag ? rawAnswer : std::string());
                }
                if (std::unique_ptr<StorageManager> storage = RYXLibFactory::GetStorageManagerObject(OperatingMode(1))) {
                    std::string osUser;
                    StringUtils::UTF8ToNative(factory->GetOSUserId(false), osUser);
                    storage->SaveOSUserGuid(osUser, EncryptionEntropyBlob{});
                }
                if (managerStatus != PrincipalMgrSuccess) {
                    status = MapPrincipalMgrSaveStatusToRyxStatusCode(managerStatus);
                    RyxLog(RyxLogError, kComponentName, "%s: storing the sign-in failed RyxStatusCode:%u",
                           kOperation, unsigned(status));
                }
            }
        }
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, kComponentName, "%s: %s", kOperation, e.what());
        status = RyxComponentUnavailable;
    } catch (...) {
        status = RyxComponentUnavailable;
    }
    RyxLog(RyxLogInfo, kComponentName, "%s: RyxStatusCode:%u", kOperation, unsigned(status));
    answer.status = make_error_code(status);
    return answer;
}

RyxStatusCode RyxCommonLibImpl::HandleNewDeviceTokenStorage(const std::string& deviceToken,
                                                            const std::string& answer) {
    PrincipalMgrOperationStatus managerStatus = PrincipalMgrOperationStatus(12);
    try {
        RYXLibFactory* factory = RYXLibFactory::GetInstance();
        if (std::unique_ptr<UserPrincipalManager> manager = factory->GetUserPrincipalManager())
            managerStatus =
                manager->SaveUserPrincipal(deviceToken, factory->GetIdentifierForOZMInteraction(false), true, answer);
    } catch (...) {
        managerStatus = PrincipalMgrOperationStatus(12);
    }
    const RyxStatusCode code = MapPrincipalMgrSaveStatusToRyxStatusCode(managerStatus);
    RyxLog(RyxLogInfo, kComponentName, "HandleNewDeviceTokenStorage: manager status %d RyxStatusCode:%u",
           int(managerStatus), unsigned(code));
    return code;
}

RyxStatusCode RyxCommonLibImpl::MapConnectorErrorToRyxStatusCode(OZMConnectorStatus status) {
    return Lookup(kConnectorStatusCodes, status, RyxGenericFailure);
}

RyxStatusCode RyxCommonLibImpl::MapPrincipalMgrReadStatusToRyxStatusCode(PrincipalMgrOperationStatus status) {
    return Lookup(kPrincipalReadCodes, status, RyxComponentUnavailable);
}

RyxStatusCode RyxCommonLibImpl::MapPrincipalMgrSaveStatusToRyxStatusCode(PrincipalMgrOperationStatus status) {
    return Lookup(kPrincipalSaveCodes, status, RyxComponentUnavailable);
}

// The token operations.

APIStatusResult<GetOzmAccessTokenApiResult> RyxCommonLibImpl::OzmAccessToken(bool forceRefresh) {
    return OzmAccessTokenInternal("", "", forceRefresh);
}

APIStatusResult<GetOzmAccessTokenApiResult> RyxCommonLibImpl::OzmAccessTokenInternal(const std::string& clientId,
                                                                                     const std::string& clientScope,
                                                                                     bool forceRefresh) {
    static const char* const kOperation = "OzmAccessTokenInternal";
    std::string accessToken;
    std::string jumpWorkflow;
    RyxStatusCode status = RyxSuccess;
    try {
        RYXLibFactory* factory = RYXLibFactory::GetInstance();
        const std::unique_ptr<UserPrincipalManager> manager = factory->GetUserPrincipalManager();
        const std::unique_ptr<OZMConnector> client = RYXLibFactory::GetOZMConnectorObj(clientScope, clientId, "");
        if (!manager || !client) {
            status = RyxComponentUnavailable;
        } else {
            PrincipalMgrOperationStatus managerStatus = PrincipalMgrSuccess;
            std::unique_ptr<UserPrincipalEntity> principal = manager->GetUserPrincipal(managerStatus);
            const std::string deviceToken = principal ? principal->GetDeviceToken() : std::string();
            const std::string identifier = factory->GetIdentifierForOZMInteraction(false);
            if (managerStatus != PrincipalMgrSuccess) {
                status = MapPrincipalMgrReadStatusToRyxStatusCode(managerStatus);
            } else if (!deviceToken.empty()) {
                bool rotated = false;
                std::string scratch;
                const OZMConnectorStatus clientStatus = client->FetchAccessTokenFromDeviceToken(
                    deviceToken, identifier, accessToken, rotated, scratch, forceRefresh);
                if (clientStatus == OZMConnectorSuccess && rotated) {
                    principal = manager->GetUserPrincipal(managerStatus);
                    if (!principal || principal->GetDeviceToken().empty())
                        RyxLog(RyxLogError, kComponentName, "%s: the new device token was not stored", kOperation);
                }
                status = MapConnectorErrorToRyxStatusCode(clientStatus);
                if (clientStatus != OZMConnectorSuccess)
                    RyxLog(RyxLogError, kComponentName, "%s: client status %d RyxStatusCode:%u", kOperation,
                           int(clientStatus), unsigned(status));
                if (status == 318 || status == 301 || status == 314) {
                    // The service no longer accepts the stored device token.
                    HandleTokenInvalidation();
                    status = RyxDeviceTokenInvalidSignedOut;
                } else if (status == 317) {
                    OZMFetchAccessTokenParsedData parsed;
                    client->ParseOZMFetchAccessTokenResponse(accessToken, parsed);
                    client->GenerateWorkflowForJumpUrlHandlingRequiredError(parsed.jumpToken, parsed.redirectUri,
                                                                            scratch, jumpWorkflow);
                }
            }
        }
    } catch (...) {
        status = RyxGenericFailure;
        jumpWorkflow.clear();
    }
    if (status != RyxSuccess && status != 317 && status != 324 && status != 326) accessToken.clear();
    APIStatusResult<GetOzmAccessTokenApiResult> result;
    result.status = make_error_code(status);
    result.value = std::make_shared<GetOzmAccessTokenApiResult>(accessToken, jumpWorkflow);
    RyxLog(RyxLogInfo, kComponentName, "%s: RyxStatusCode:%u", kOperation, unsigned(status));
    return result;
}

OZMConnectorStatus RyxCommonLibImpl::FetchCachedAccessToken(const std::string& deviceToken,
                                                            std::string& accessToken) const {
    const std::unique_ptr<OZMConnector> client = RYXLibFactory::GetOZMConnectorObj("", "", "");
    return client ? client->FetchCachedAccessToken(deviceToken, accessToken) : OZMConnectorNoValidEntry;
}

APIStatusResult<std::string> RyxCommonLibImpl::OzmCachedAccessToken() {
    static const char* const kOperation = "OzmCachedAccessToken";
    APIStatusResult<std::string> result;
    RyxStatusCode status = RyxGenericFailure;
    OZMConnectorStatus clientStatus = OZMConnectorNoValidEntry;
    try {
        if (const std::unique_ptr<UserPrincipalManager> manager = RYXLibFactory::GetInstance()->GetUserPrincipalManager()) {
            PrincipalMgrOperationStatus managerStatus = PrincipalMgrSuccess;
            const std::unique_ptr<UserPrincipalEntity> principal = manager->GetUserPrincipal(managerStatus);
            const std::string deviceToken = principal ? principal->GetDeviceToken() : std::string();
            if (!deviceToken.empty()) {
                clientStatus = FetchCachedAccessToken(deviceToken, result.value);
                status = MapConnectorErrorToRyxStatusCode(clientStatus);
                if (status != RyxSuccess)
                    RyxLog(RyxLogError, kComponentName, "%s: RyxStatusCode:%u", kOperation, unsigned(status));
            }
        }
    } catch (...) {
        status = RyxGenericFailure;
    }
    if (status != RyxSuccess) result.value.clear();
    result.status = make_error_code(status);
    RyxLog(RyxLogInfo, kComponentName, "%s: client status %d", kOperation, int(clientStatus));
    return result;
}

APIStatusResult<GetOzmContinueTokenApiResult> RyxCommonLibImpl::OzmContinueToken(const std::string& p1,
                                                                                 const std::string& p2,
                                                                                 const std::string& p3,
                                                                                 const std::string& p4,
                                                                                 const std::string& p5) {
    static const char* const kOperation = "OzmContinueToken";
    APIStatusResult<GetOzmContinueTokenApiResult> result;
    RyxStatusCode status = RyxServiceClientFailure;
    std::string continueToken;
    try {
        if (!p1.empty() && !p2.empty()) {
            const std::unique_ptr<OZMConnector> client = RYXLibFactory::GetOZMConnectorObj("", "", "");
            if (!client) {
                status = RyxComponentUnavailable;
            } else {
                const OZMConnectorStatus clientStatus = client->FetchContinueToken(p1, p2, p4, p3, p5, continueToken);
                status = MapConnectorErrorToRyxStatusCode(clientStatus);
                if (clientStatus != OZMConnectorSuccess)
                    RyxLog(RyxLogError, kComponentName, "%s: client status %d RyxStatusCode:%u", kOperation,
                           int(clientStatus), unsigned(status));
            }
        }
    } catch (...) {
        status = RyxGenericFailure;
    }
    if (status == RyxSuccess || status == 324)
        result.value = std::make_shared<GetOzmContinueTokenApiResult>(continueToken, "");
    result.status = make_error_code(status);
    RyxLog(RyxLogInfo, kComponentName, "%s: RyxStatusCode:%u", kOperation, unsigned(status));
    return result;
}

RyxStatusCode RyxCommonLibImpl::GetOzmPlovetInternalExternalBrowserUrls(std::string& embeddedUrl,
                                                                        std::string& browserUrl) {
    try {
        const RyxExternalBrowserAuthParam param = GetExternalBrowserAuthParam();
        const std::unique_ptr<OZMConnector> client =
            param.clientId.empty() ? RYXLibFactory::GetOZMConnectorObj("", "", "")
                                   : RYXLibFactory::GetOZMConnectorObj("", param.clientId, param.clientSecret);
        if (!client) return MapConnectorErrorToRyxStatusCode(OZMConnectorInternalError);
        return MapConnectorErrorToRyxStatusCode(client->GetOzmPlovetInternalExternalBrowserUrls(embeddedUrl, browserUrl));
    } catch (...) {
        return RyxGenericFailure;
    }
}

}  // namespace tarvo::ryx::internal

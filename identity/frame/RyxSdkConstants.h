#pragma once

#include <cstddef>
#include <cstdint>

// The fixed texts of the identity SDK's telemetry and sign-in controller:
// every wire text is chosen once here and read by the SDK, the local
// ingestion service and the tests.

namespace tarvo::ryx::internal {

struct RyxEnumText {
    int32_t value;
    const char* text;
};

// Telemetry event families (RyxIngestWorkflow).
inline constexpr RyxEnumText kRyxIngestWorkflowTexts[] = {
    {1, "profile"}, {2, "signin_workflow"}, {3, "network"}, {4, "storage"}};
// Shared by the event family and the event value: 9 characters.
inline constexpr const char kRyxIngestUndefinedText[] = "undefined";

// Event subtypes (RyxIngestEventSubType) and the text of any other value.
inline constexpr RyxEnumText kRyxIngestEventSubTypeTexts[] = {{0, "interactive"}, {1, "transport"}};
inline constexpr const char kRyxIngestEventSubTypeOther[] = "unspecified";

// Event types (RyxIngestEventType) and the text of any other value.
inline constexpr RyxEnumText kRyxIngestEventTypeTexts[] = {{-1, "failure"}, {0, "success"}};
inline constexpr const char kRyxIngestEventTypeOther[] = "other";

// Subcategories (RyxIngestEventSubCategory), ascending; the 145 defined values.
inline constexpr RyxEnumText kRyxIngestSubCategoryTexts[] = {
    {1, "reserved_1"},
    {2, "profile_update_sdk_not_initialised"},
    {3, "reserved_3"},
    {4, "profile_update_cached_status_408"},
    {5, "profile_signin_request"},
    {6, "reserved_6"},
    {7, "reserved_7"},
    {8, "signin_page_workflow_log"},
    {9, "reserved_9"},
    {10, "reserved_10"},
    {11, "controller_construction"},
    {12, "signin_page_while_browser_signin_off"},
    {13, "system_browser_workflow_build"},
    {50, "system_telemetry_platform"},
    {51, "system_telemetry_host"},
    {52, "reserved_52"},
    {100, "ozm_access_token"},
    {101, "ozm_profile_fetch"},
    {102, "ozm_continue_token"},
    {103, "ozm_device_token_revocation"},
    {104, "reserved_104"},
    {105, "reserved_105"},
    {106, "reserved_106"},
    {107, "ozm_auth_result_processing"},
    {108, "ozm_device_token_for_auth_code"},
    {109, "reserved_109"},
    {110, "ozm_access_token_once_per_process"},
    {111, "ozm_access_token_from_device_token"},
    {112, "ozm_device_token_storage"},
    {113, "ozm_system_browser_urls"},
    {114, "ozm_browser_device_token_for_code"},
    {200, "reserved_200"},
    {201, "reserved_201"},
    {202, "reserved_202"},
    {203, "reserved_203"},
    {204, "reserved_204"},
    {205, "reserved_205"},
    {300, "reserved_300"},
    {301, "reserved_301"},
    {302, "reserved_302"},
    {303, "reserved_303"},
    {400, "storage_unknown_item"},
    {401, "storage_user_record_other_op"},
    {402, "storage_proxy_credential_other_op"},
    {403, "reserved_403"},
    {404, "storage_user_info_other_op"},
    {405, "reserved_405"},
    {406, "reserved_406"},
    {407, "reserved_407"},
    {408, "keychain_op_6"},
    {409, "keychain_access_object_create"},
    {410, "storage_get_user_record"},
    {411, "storage_get_proxy_user"},
    {412, "storage_get_proxy_password"},
    {413, "reserved_413"},
    {414, "reserved_414"},
    {415, "storage_get_user_profile"},
    {416, "storage_get_os_user_info"},
    {417, "reserved_417"},
    {418, "reserved_418"},
    {419, "storage_save_user_record"},
    {420, "storage_save_proxy_user"},
    {421, "storage_save_proxy_password"},
    {422, "reserved_422"},
    {423, "reserved_423"},
    {424, "storage_save_user_profile"},
    {425, "storage_save_os_user_info"},
    {426, "reserved_426"},
    {427, "reserved_427"},
    {428, "storage_delete_user_record"},
    {429, "storage_delete_proxy_user"},
    {430, "storage_delete_proxy_password"},
    {431, "reserved_431"},
    {432, "reserved_432"},
    {433, "storage_delete_user_profile"},
    {434, "storage_delete_os_user_info"},
    {435, "reserved_435"},
    {436, "reserved_436"},
    {437, "keychain_acl_read_contents"},
    {438, "keychain_acl_set_contents"},
    {439, "keychain_acl_copy"},
    {440, "keychain_item_system_attributes"},
    {441, "keychain_item_fill_acl"},
    {442, "reserved_442"},
    {443, "keychain_open_first_failure"},
    {444, "keychain_open_second_failure"},
    {445, "device_signin_params_read"},
    {446, "stored_value_encryption"},
    {447, "stored_value_decryption"},
    {448, "ozm_interaction_identifier"},
    {449, "reserved_449"},
    {450, "reserved_450"},
    {451, "reserved_451"},
    {452, "reserved_452"},
    {453, "reserved_453"},
    {454, "reserved_454"},
    {455, "reserved_455"},
    {456, "reserved_456"},
    {457, "reserved_457"},
    {458, "reserved_458"},
    {459, "reserved_459"},
    {460, "config_item_other_op"},
    {461, "config_item_get"},
    {462, "config_item_save"},
    {463, "config_item_delete"},
    {464, "fallback_item_other_op"},
    {465, "fallback_item_get"},
    {466, "fallback_item_save"},
    {467, "user_record_compare"},
    {468, "proxy_user_compare"},
    {469, "proxy_password_compare"},
    {470, "reserved_470"},
    {471, "reserved_471"},
    {472, "user_profile_compare"},
    {473, "os_user_info_compare"},
    {474, "user_record_sync"},
    {475, "proxy_user_sync"},
    {476, "proxy_password_sync"},
    {477, "reserved_477"},
    {478, "reserved_478"},
    {479, "user_profile_sync"},
    {480, "os_user_info_sync"},
    {481, "reserved_481"},
    {482, "storage_router_locate_and_save"},
    {483, "fs_data_length_check_first"},
    {484, "fs_data_length_check_second"},
    {500, "reserved_500"},
    {501, "reserved_501"},
    {502, "reserved_502"},
    {503, "reserved_503"},
    {504, "user_record_save"},
    {505, "user_record_get"},
    {506, "fs_integrity_metadata_mismatch"},
    {507, "fs_integrity_write_with_metadata"},
    {508, "fs_integrity_item_rollback"},
    {509, "fs_integrity_metadata_fetch"},
    {510, "reserved_510"},
    {511, "reserved_511"},
    {600, "reserved_600"},
    {601, "reserved_601"},
    {602, "reserved_602"},
    {603, "reserved_603"},
    {604, "reserved_604"},
    {605, "reserved_605"},
    {606, "reserved_606"},
};
// 33 characters.
inline constexpr const char kRyxIngestSubCategoryFallback[] = "subcategory_outside_defined_range";

// Kinds of data an event concerns (RyxIngestEventValue); others give kRyxIngestUndefinedText.
inline constexpr RyxEnumText kRyxIngestEventValueTexts[] = {
    {1, "stored_data"},    {2, "proxy_credentials"}, {3, "device_token"}, {4, "os_user_info"},
    {5, "reserved_items"}, {6, "platform_items"},    {7, "profile_init"}, {8, "profile_and_workflow"}};

// Operating modes; any other value gives the 7-character fallback.
inline constexpr RyxEnumText kRyxOperatingModeTexts[] = {
    {1, "mode_1"}, {2, "mode_2"}, {3, "mode_3"}, {4, "mode_4"}, {5, "mode_5"}};
inline constexpr const char kRyxOperatingModeFallback[] = "no_mode";

// Storage operations (RyxIngestStorageOp); 6, 7, 8 and others give the 28-character fallback.
inline constexpr RyxEnumText kRyxIngestStorageOpTexts[] = {
    {0, "unspecified_op"}, {1, "create_access"}, {2, "get"},
    {3, "save"},           {4, "delete"},        {5, "item_attributes"}};
inline constexpr const char kRyxIngestStorageOpFallback[] = "storage_operation_not_listed";

// Installed states of the desktop application and the sign-in workflow
// component (ZQDAndRyxWfInstalledStatus), 1 to 8; 0 writes no member.
inline constexpr RyxEnumText kRyxInstalledStatusTexts[] = {
    {1, "desktop_app_and_workflow_absent"},
    {2, "desktop_app_installed_workflow_not_installed"},
    {3, "desktop_app_installed_workflow_installed_elsewhere_too"},
    {4, "desktop_app_not_installed_workflow_installed"},
    {5, "desktop_app_outdated_workflow_component_here"},
    {6, "desktop_app_found_elsewhere_and_workflow_component_exists"},
    {7, "desktop_app_present_workflow_component_stale"},
    {8, "desktop_app_and_workflow_both_here"}};

// Where a stored item lives (RyxStorageLocation); 0 writes no member.
inline constexpr RyxEnumText kRyxStorageLocationTexts[] = {
    {1, "file_store"}, {2, "keychain"}, {3, "other_store"}};
// 4 characters: an installed state or storage location outside its table.
inline constexpr const char kRyxIngestNoneText[] = "none";

// A network record's error description: the HTTP code, then the error
// text; 33 characters.
inline constexpr const char kRyxIngestNetworkErrorFormat[] = "http_status_code=%d error_text=%s";
static_assert(sizeof(kRyxIngestNetworkErrorFormat) == 34);

// The envelope's fixed texts.
inline constexpr const char kRyxIngestCategory[] = "account";     // 7
inline constexpr const char kRyxIngestSdkName[] = "ryx_desktop";  // 11
inline constexpr const char kRyxIngestSdkVersion[] = "1.37.0.8";
inline constexpr const char kRyxIngestPlatform[] = "linux_host";  // 10
inline constexpr const char kRyxIngestIngestType[] = "ryx_evt";   // 7

// Service environments 1 to 5 (TarvoEnvironment) and the 11-character fallback.
inline constexpr RyxEnumText kRyxIngestEnvironmentTexts[] = {
    {1, "dev"}, {2, "stage"}, {3, "qa"}, {4, "stg"}, {5, "prod"}};
inline constexpr const char kRyxIngestEnvironmentFallback[] = "unknown_env";

// The blocked-event filter: the parts of its keys and its two OS error texts.
inline constexpr const char kRyxFilterSubCategorySuffix[] = "sc:";
inline constexpr const char kRyxFilterSeparator[] = "|";
inline constexpr const char kRyxFilterStatusCodeSuffix[] = "st:";
inline constexpr const char kRyxFilterOsErrorCodeSuffix[] = "os:";
// Blocked whatever the subcategory and status: the keychain's "interaction
// not allowed", which the keychain stand-in answers only when told to.
inline constexpr const char kRyxFilterBlockedOsError[] = "-25308";
// Blocked for the get subcategories of stored items: "item not found",
// which every run with nothing stored yet would report.
inline constexpr const char kRyxFilterBlockedGetOsError[] = "-25300";

// The server's control record in profile answers, and what the SDK keeps of it.
struct RyxServerSettingsConstants {
    // Members of the control object.
    static constexpr const char* kAppId = "app_name";                                  // 8
    static constexpr const char* kUsageTracking = "app_usage_tracking_ctrl";           // 23
    static constexpr const char* kLogControl = "logControl";                           // 10
    static constexpr const char* kThrottling = "throttling_settings";                  // 19
    static constexpr const char* kExternalBrowserDisabled = "disable_external_browser_auth";  // 29
    static constexpr const char* kKeychainRouteMask = "keychain_route_to_ryxu";        // 22

    // Members of the log-control object and of the saved log-control file.
    static constexpr const char* kLogLevel = "level";                        // 5
    static constexpr const char* kLogMinUploadSize = "minFileUploadSize";    // 17
    static constexpr const char* kLogMaxUploadSize = "maxFileUploadSize";    // 17
    static constexpr const char* kLogUploadInterval = "uploadInterval";      // 14
    static constexpr const char* kLogUploadOnSessionStart = "uploadOnSessionStart";  // 20
    static constexpr const char* kLogSecondFlag = "uploadOnCrash";           // 13
    // The saved file: prefix, application id, suffix.
    static constexpr const char* kLogControlFilePrefix = "ryxServer_";            // 10
    static constexpr const char* kLogControlFileSuffix = "_LogControlData.json";  // 20

    // Members of the usage-tracking object.
    static constexpr const char* kUsageFirstFlag = "trackingEnabled";      // 15
    static constexpr const char* kUsageSecondFlag = "sendUsageToService";  // 18
    static constexpr const char* kUsageList = "trackedEvents";             // 13

    // Members of the throttling object: window, limit, minimum backoff per kind.
    static constexpr const char* kProfileWindow = "profileThrottleWindowSec";   // 24
    static constexpr const char* kProfileLimit = "profileThrottleCallLimit";    // 24
    static constexpr const char* kProfileMinBackoff = "profileThrottleMinDelay";  // 23
    static constexpr const char* kAccessTokenWindow = "accessTokenThrottleWindowSec";  // 28
    static constexpr const char* kAccessTokenLimit = "accessTokenThrottleCallLimit";   // 28
    static constexpr const char* kAccessTokenMinBackoff = "accessTokenThrottleMinDelay";  // 27
    static constexpr const char* kContinueTokenWindow = "continueTokenThrottleWindowSec";  // 30
    static constexpr const char* kContinueTokenLimit = "continueTokenThrottleCallLimit";   // 30
    static constexpr const char* kContinueTokenMinBackoff = "continueTokenThrottleMinDelay";  // 29

    // Component names of the log lines.
    static constexpr const char* kControlProfileComponent = "ControlProfile";
    static constexpr const char* kLogControlComponent = "LogControl";                            // 10
    static constexpr const char* kUsageTrackingComponent = "AppUsageTrackingControl";            // 23
    static constexpr const char* kThrottlingConfigComponent = "OzmThrottlingConfig";             // 19
    static constexpr const char* kThrottledStateComponent = "ThrottledRequestState";             // 21
    static constexpr const char* kServerControlComponent = "ServerConfiguredControlProfile";     // 30
};

// Members of the identity service's profile answer that the SDK reads beside
// the user fields; the rest of the answer is the profile text, unchanged.
struct RyxProfileAnswerConstants {
    // The user fields, under the names the controller's user record reads.
    static constexpr const char* kUserId = "userId";
    static constexpr const char* kAuthId = "authId";
    static constexpr const char* kFirstName = "first_name";
    static constexpr const char* kLastName = "last_name";
    static constexpr const char* kEmail = "email";
    static constexpr const char* kDisplayName = "display_name";
    static constexpr const char* kCountryCode = "countryCode";
    static constexpr const char* kAccountType = "account_type";
    static constexpr const char* kProfileId = "profileId";
    static constexpr const char* kRefreshInterval = "refreshInterval";  // milliseconds
    static constexpr const char* kControlProfile = "controlProfile";
    static constexpr const char* kControlProfileCreated = "controlProfileCreatedAt";
    static constexpr uint64_t kDefaultRefreshInterval = 21600000;
    // The profile text while nobody is signed in.
    static constexpr const char* kProfileWithoutUser = "{}";
    static constexpr const char* kComponent = "RyxProfileManager";
};

// The sign-in page that a latest-profile fetch hands out when nobody is
// signed in. The controller recognises the page by its type.
struct RyxSignInPageConstants {
    static constexpr const char kWorkflowId[] = "ryx-signin-page-wf";
    static constexpr const char kWorkflowType[] = "tarvo.ryx.workflow.signin.page";
};
static_assert(sizeof(RyxSignInPageConstants::kWorkflowId) - 1 == 18);
static_assert(sizeof(RyxSignInPageConstants::kWorkflowType) - 1 == 30);

// The controller's fixed page results (id = instance id, version "1", one
// shared type). The sign-out result makes a latest-profile fetch sign the
// user out locally first; the others count as a page's result.
struct RyxFixedWorkflowResultTexts {
    static constexpr const char kVersion[] = "1";
    static constexpr const char kType[] = "ryx.host.result";
    static constexpr const char kDefaultId[] = "ryx-default";
    static constexpr const char kDefaultResponse[] = "ryxhost://workflow/result?outcome=continue&stage=initial";
    static constexpr const char kSignOutId[] = "ryx-signout-workflow-result-00001";
    static constexpr const char kSignOutResponse[] =
        "ryxhost://workflow/result?outcome=signout&source=controller&local=yes";
    static constexpr const char kSSOSignInId[] = "ryx-sso-signin-001";
    static constexpr const char kSSOSignInResponse[] = "ryxhost://workflow/result?outcome=continue&stage=websso";
    static constexpr const char kReauthId[] = "ryx-reauth-workflow-0001";
    // The user id, URL-encoded, is appended to a copy.
    static constexpr const char kReauthResponse[] =
        "ryxhost://workflow/result?outcome=reauthenticate&source=controller&reauth_user=";
};
static_assert(sizeof(RyxFixedWorkflowResultTexts::kType) - 1 == 15);
static_assert(sizeof(RyxFixedWorkflowResultTexts::kDefaultId) - 1 == 11);
static_assert(sizeof(RyxFixedWorkflowResultTexts::kDefaultResponse) - 1 == 56);
static_assert(sizeof(RyxFixedWorkflowResultTexts::kSignOutId) - 1 == 33);
static_assert(sizeof(RyxFixedWorkflowResultTexts::kSignOutResponse) - 1 == 69);
static_assert(sizeof(RyxFixedWorkflowResultTexts::kSSOSignInId) - 1 == 18);
static_assert(sizeof(RyxFixedWorkflowResultTexts::kSSOSignInResponse) - 1 == 55);
static_assert(sizeof(RyxFixedWorkflowResultTexts::kReauthId) - 1 == 24);
static_assert(sizeof(RyxFixedWorkflowResultTexts::kReauthResponse) - 1 == 79);

// What the controller reads in a page's answer and in the SDK's token text.
// The markers occur in none of the host's own answers ("?code=",
// "?device_token=", "?workflow_completed=true" and what follows them), so
// those always carry the page's result on to the next stage.
struct RyxContinuationConstants {
    // Run the stage that delivered the page once more.
    static constexpr const char kRepeatMarker[] = "ryx_workflow=again";
    // The request's result is ready: tell its callbacks, run nothing.
    static constexpr const char kFinishMarker[] = "ryx_workflow=finish";
    // A sign-in page's answer that signs the user out.
    static constexpr const char* kSignOutText = "signout";
    // The member of the SDK's access-token text that holds the token.
    static constexpr const char kAccessTokenKey[] = "access_token";
    // The business sign-in parameters taken over from a page's entry
    // address, in the order they are sent.
    static constexpr const char* kBusinessParamNames[] = {"idp_flow", "org_id", "domain_hint", "login_hint"};
};
static_assert(sizeof(RyxContinuationConstants::kRepeatMarker) - 1 == 18);
static_assert(sizeof(RyxContinuationConstants::kFinishMarker) - 1 == 19);
static_assert(sizeof(RyxContinuationConstants::kAccessTokenKey) - 1 == 12);

// The SDK logger's level names in the order they are compared, and the
// name kept when none matches (4 characters).
inline constexpr RyxEnumText kRyxLogLevelNames[] = {{0, "all"},  {20, "debug"}, {50, "error"}, {60, "fatal"},
                                                    {30, "info"}, {70, "none"},  {10, "trace"}, {40, "warn"}};
inline constexpr const char kRyxDefaultLogLevelName[] = "info";

// JSON keys and fixed values of telemetry records.
struct RyxIngestConstants {
    static constexpr const char* mEventTime = "time";
    static constexpr const char* mEventProject = "project";
    static constexpr const char* mEventEnvironment = "environment";
    static constexpr const char* mEventIngestType = "ingest_type";
    static constexpr const char* mEventData = "data";
    static constexpr const char* mGuid = "event.guid";
    static constexpr const char* mSessionGuid = "event.session_guid";
    static constexpr const char* mWorkflow = "event.workflow";
    static constexpr const char* mDtsStart = "event.dts_start";
    static constexpr const char* mDtsEnd = "event.dts_end";
    static constexpr const char* mCategory = "event.category";
    static constexpr const char* mSubcategory = "event.subcategory";
    static constexpr const char* mType = "event.type";
    static constexpr const char* mSubType = "event.subtype";
    static constexpr const char* mLanguage = "event.language";
    static constexpr const char* mUserGuid = "event.user_guid";
    static constexpr const char* mDeviceGuid = "event.device_guid";
    static constexpr const char* mZQDDeviceId = "event.zqd_device_id";
    static constexpr const char* mDevice = "source.device";
    static constexpr const char* mAppName = "source.name";
    static constexpr const char* mAppVersion = "source.version";
    static constexpr const char* mPlatform = "source.platform";
    static constexpr const char* mOsVersion = "source.os_version";
    static constexpr const char* mEnvName = "env.name";
    static constexpr const char* mEnvVersion = "env.version";
    static constexpr const char* mEventCount = "event.count";
    static constexpr const char* mErrorDesc = "event.error_desc";

    static constexpr const char* mTarvoProject = "ryx-desktop-sdk";
    static constexpr const char* mFallbackRuntimeLocale = "en_US";

    // Members of the four record kinds' data objects.
    static constexpr const char* mRequestId = "event.request_id";
    static constexpr const char* mClientId = "event.client_id";
    static constexpr const char* mClientScope = "event.client_scope";
    static constexpr const char* mOperatingMode = "event.operating_mode";
    static constexpr const char* mStatusCode = "event.status_code";
    static constexpr const char* mOsErrorCode = "event.os_error_code";
    static constexpr const char* mAPIPath = "event.api_path";
    static constexpr const char* mValue = "event.value";
    static constexpr const char* mProfileStatus = "event.profile_status";
    static constexpr const char* mUserAgent = "source.user_agent";
    static constexpr const char* mZQDInstalledPath = "source.zqd_installed_path";
    static constexpr const char* mRYXWFInstalledPath = "source.ryxwf_installed_path";
    static constexpr const char* mResourcePresent = "source.resource_present";
    static constexpr const char* mContentName = "content.name";
    static constexpr const char* mContentId = "content.id";
    static constexpr const char* mContentCategory = "content.category";
    static constexpr const char* mContentAction = "content.action";
    static constexpr const char* mContentType = "content.type";
    static constexpr const char* mContentSize = "content.size";
    static constexpr const char* mDestinationUrl = "content.destination_url";

    // Members of the user-profile text that telemetry reads.
    static constexpr const char* mReqUserProfileAuthId = "authId";
    static constexpr const char* mReqUserProfileAccountType = "account_type";

    // The queue's tuning values (the waits are divided by the SDK time divisor).
    static constexpr int mEventBatchSize = 10;
    static constexpr size_t mEventQueueLimit = 1001;
    static constexpr int mEventPostRefreshTime = 300;           // seconds
    static constexpr int mNoEventWaitTime = 1;                  // hours
    static constexpr int mSuccessEventCheckInterval = 900;      // seconds
    static constexpr int mIngestForceSubmitTimeOutDuration = 3;  // seconds
    static constexpr int mHttpRequestCancel = 2;                // seconds
    static constexpr int mIngestPostTimeOutDuration = 60;       // seconds

    // The telemetry switch file in the SDK configuration folder and its member.
    static constexpr const char* mRyxIngestConfigFileStartingName = "ryx_ingest_settings";
    static constexpr const char* mRyxIngestConfigFileExt = ".json";
    static constexpr const char* mDisableIngest = "disable_ingest";
    // The only member of an upload body: the array of records.
    static constexpr const char* mEvents = "events";

    // The upload request's headers, in the order they are sent.
    static constexpr const char* mHeaderParamContentType = "Content-Type";
    static constexpr const char* mHeaderParamContentTypeJson = "application/json";
    static constexpr const char* mHeaderParamConnection = "Connection";
    static constexpr const char* mHeaderParamConnectionValClose = "close";
    static constexpr const char* mHeaderParamUserAgent = "User-Agent";
    static constexpr const char* mHeaderParamApiKey = "X-Api-Key";
    static constexpr const char* mHeaderParamAuth = "Authorization";
    static constexpr const char* mHeaderParamAuthBearer = "Bearer ";

    // Members of the ingestion service's error answer.
    static constexpr const char* mErrorResponse = "error-response";
    static constexpr const char* mErrorMessage = "message";
};

// The queue's two threads: 22 and 26 characters.
inline constexpr const char kRyxIngestUploadThreadName[] = "RyxIngestEventUploader";
inline constexpr const char kRyxIngestSuccessThreadName[] = "RyxIngestSuccessEventCount";
// The names of the queue's states 0 to 3; any other state prints as its number.
inline constexpr const char* const kRyxIngestStateNames[] = {"ingest_created", "ingest_running",
                                                             "ingest_started_disabled", "ingest_stopping"};
inline constexpr const char kRyxIngestManagerComponent[] = "RyxIngestManager";

// The sign-in controller's fixed texts.
struct RyxControllerConstants {
    // Component names of the log lines.
    static constexpr const char* kControllerComponent = "RyxController";            // 13
    static constexpr const char* kMapHandlerComponent = "RyxControllerMapHandler";  // 23

    // The request map's programming errors: the log lines and what is raised.
    static constexpr const char* kAddResultFatalFormat = "%s: Fatal Error - No map entry or bad result type for request %d";
    static constexpr const char* kGetResultFatalFormat =
        "%s: Fatal Error - Trying to retrieve Request of invalid ResultType %d";
    static constexpr const char kAddResultException[] =
        "No request under this id, or its results are of another type than the one added";
    static constexpr const char kGetResultException[] = "The request holds results of another result type";

    // The helper executable inside a host's helper folder: relative path, then name.
    static constexpr const char* kRyxuRelativePath = "/RYX/RYXU/";  // 10
    static constexpr const char* kRyxuName = "ryxu";                // 4

    // Names of the controller's threads.
    static constexpr const char* kCachedProfileTask = "GetCachedProfile";
    static constexpr const char* kZQDDataThread = "InitZQDData";
    static constexpr const char* kRecurringCheckTask = "RecurringProfileAndAuthStateCheck";
    static constexpr const char* kLogPostingTask = "RecurringLogPosting";
    static constexpr const char* kSystemIngestTask = "SystemIngestEvents";

    // Members of the user-profile text that give the current user record:
    // the identity service's profile answer, as the SDK delivers it.
    static constexpr const char* kUserGuid = RyxProfileAnswerConstants::kUserId;
    static constexpr const char* kUserAuthId = RyxProfileAnswerConstants::kAuthId;
    static constexpr const char* kUserFirstName = RyxProfileAnswerConstants::kFirstName;
    static constexpr const char* kUserLastName = RyxProfileAnswerConstants::kLastName;
    static constexpr const char* kUserEmail = RyxProfileAnswerConstants::kEmail;
    static constexpr const char* kUserDisplayName = RyxProfileAnswerConstants::kDisplayName;
    static constexpr const char* kUserCountryCode = RyxProfileAnswerConstants::kCountryCode;
    static constexpr const char* kUserAccountType = RyxProfileAnswerConstants::kAccountType;

    // The locale handed to the SDK when the host's is not of the form "ll_CC".
    static constexpr const char kDefaultLocale[] = "en_US";
    // Pages of this type are never answered, so they are not counted as open.
    static constexpr const char kUncountedWorkflowType[] = "ryx.workflow.uncounted1";
    // The fifth value of the continue-token exchange: the page wants a token.
    static constexpr const char kContinueTokenResponseType[] = "token";
    // The member of the continue-token answer that holds the jump address.
    static constexpr const char* kJumpMember = "jump";
    // The error pages that stand in for a failed profile fetch.
    static constexpr const char* kErrorWorkflowIdPrefix = "ryx-error-";
    static constexpr const char* kErrorWorkflowDescriptor = "error";
    // The description of a failed system-browser rewrite in its workflow record.
    static constexpr const char* kBrowserWorkflowFailure = "External Browser WF OTAC Fail";
};
static_assert(sizeof(RyxControllerConstants::kAddResultException) == 80);
static_assert(sizeof(RyxControllerConstants::kDefaultLocale) - 1 == 5);
static_assert(sizeof(RyxControllerConstants::kUncountedWorkflowType) - 1 == 23);
static_assert(sizeof(RyxControllerConstants::kContinueTokenResponseType) - 1 == 5);
static_assert(sizeof(RyxControllerConstants::kGetResultException) == 49);

// The public front's fixed texts: its component name (9 characters), the
// names of its operations in the log and the formats of its lines. The
// client secret and the tokens never enter these lines.
struct RyxAppLibConstants {
    static constexpr const char* kComponent = "RyxAppLib";

    static constexpr const char* kSetConfig = "SetConfig";
    static constexpr const char* kSetAppRuntimeConfig = "SetAppRuntimeConfig";
    static constexpr const char* kInitializeLogger = "InitializeLogger";
    static constexpr const char* kGetPrefetchedRyxProfile = "GetPrefetchedRyxProfile";
    static constexpr const char* kGetCachedRyxProfile = "GetCachedRyxProfile";
    static constexpr const char* kGetLatestRyxProfile = "GetLatestRyxProfile";
    static constexpr const char* kProcessAuthorizationResult = "ProcessAuthorizationResult";
    static constexpr const char* kGetPrincipal = "GetPrincipal";
    static constexpr const char* kOzmAccessToken = "OzmAccessToken";
    static constexpr const char* kOzmCachedAccessToken = "OzmCachedAccessToken";
    static constexpr const char* kOzmContinueToken = "OzmContinueToken";

    // An operation's outcome: its name and the status's message; at error
    // level the decimal status is the line's error id.
    static constexpr const char* kApiStatusFormat = "%s: %s";
    static constexpr const char* kLoggerReadyFormat = "%s: SDK log ready";
    static constexpr const char* kDiscoverFormat = "%s: environment 6, discovering the environment";
    static constexpr const char* kOsFormat = "%s: OS name %s, OS version %s";
    static constexpr const char* kConfiguredFormat = "%s: library version %s, environment %d";
    static constexpr const char* kConfigRecordFormat =
        "%s: client id \"%s\", application id \"%s\", application version \"%s\", reset selector %u";
    static constexpr const char* kRuntimeConfigFormat = "%s: locale \"%s\"";
    static constexpr const char* kProfileIdFormat = "%s: profile id %s";
};

}  // namespace tarvo::ryx::internal

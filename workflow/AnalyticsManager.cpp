#include "workflow/AnalyticsManager.h"

#include <json/json.h>

#include "core/ConfigXml.h"
#include "core/DeploymentSettings.h"
#include "core/ESDMetaData.h"
#include "signin/UserProfileWrapper.h"
#include "utils/OSUtils.h"
#include "workflow/analytics/AnalyticsUtils.h"
#include "workflow/analytics/IngestClient.h"

namespace {

const char* const kInstallerVersion = "6.2.0.554";
const char* const kDefaultSessionId = "{SDEFAULT-D7CA-4F31-B4C0-15DB86C98250}";

bool isSuiteMode(ApplicationMode mode) { return mode == kModeSuiteInstall || mode == kModeKOVSuiteInstall; }

// The name of a code in a mode; "" where the code is not sent.
std::string nameFor(EventCode code, ApplicationMode mode) {
    const bool install = mode == kModeProductInstall || mode == kModeKOVProductInstall;
    const bool suite = isSuiteMode(mode);
    const bool installing = install || suite;
    const bool update = mode == kModeUpdate;
    const bool uninstall = mode == kModeUninstall;
    // The install-road codes 4 to 10: the install name, or the update name in mode 2.
    auto road = [&](const char* installName, const char* updateName) -> std::string {
        return installing ? installName : update ? updateName : "";
    };
    switch (code) {
        case QVESD_INSTALL_START:
            return install ? "QVESD_INSTALL_START" : suite ? "QVESD_SUITE_INSTALL_START"
                   : uninstall ? "QVESD_UNINSTALL_START" : update ? "QVESD_UPDATE_START" : "";
        case QVESD_SIGN_IN_START: return "QVESD_SIGN_IN_START";
        case SIGN_IN_FAILED_WORKFLOW_CONTINUE: return "SIGN_IN_FAILED_WORKFLOW_CONTINUE";
        case QVESD_SIGN_IN_COMPLETE: return "QVESD_SIGN_IN_COMPLETE";
        case QVESD_INSTALL_ORVEL_INSTALL_START:
            return road("QVESD_INSTALL_ORVEL_INSTALL_START", "QVESD_UPDATE_ORVEL_UPDATE_START");
        case QVESD_INSTALL_ORVEL_INSTALL_ERROR:
            return road("QVESD_INSTALL_ORVEL_INSTALL_ERROR", "QVESD_UPDATE_ORVEL_UPDATE_ERROR");
        case QVESD_INSTALL_ORVEL_INSTALL_END:
            return road("QVESD_INSTALL_ORVEL_INSTALL_END", "QVESD_UPDATE_ORVEL_UPDATE_END");
        case QVESD_INSTALL_PRODUCT_DOWNLOAD_START:
            return road("QVESD_INSTALL_PRODUCT_DOWNLOAD_START", "QVESD_UPDATE_PRODUCT_DOWNLOAD_START");
        case QVESD_INSTALL_PRODUCT_DOWNLOAD_END:
            return road("QVESD_INSTALL_PRODUCT_DOWNLOAD_END", "QVESD_UPDATE_PRODUCT_DOWNLOAD_END");
        case QVESD_INSTALL_PRODUCT_INSTALL_START:
            return road("QVESD_INSTALL_PRODUCT_INSTALL_START", "QVESD_UPDATE_PRODUCT_UPDATE_START");
        case QVESD_INSTALL_PRODUCT_INSTALL_END:
            return road("QVESD_INSTALL_PRODUCT_INSTALL_END", "QVESD_UPDATE_PRODUCT_UPDATE_END");
        case QVESD_INSTALL_END:
            return install ? "QVESD_INSTALL_END" : suite ? "QVESD_SUITE_INSTALL_END"
                   : uninstall ? "QVESD_UNINSTALL_END" : update ? "QVESD_UPDATE_END" : "";
        case QVESD_INSTALL_ERROR:
            return installing ? "QVESD_INSTALL_ERROR" : uninstall ? "QVESD_UNINSTALL_ERROR"
                   : update ? "QVESD_UPDATE_ERROR" : "";
        case QVESD_INSTALL_CANCEL_CLICKED:
            return installing ? "QVESD_INSTALL_CANCEL_CLICKED" : uninstall ? "QVESD_UNINSTALL_CANCEL_CLICKED"
                   : update ? "QVESD_UPDATE_CANCEL_CLICKED" : "";
        case QVESD_CHECK_FOR_UPDATE_START: return update ? "QVESD_CHECK_FOR_UPDATE_START" : "";
        case QVESD_UPDATE_AVAILABLE: return update ? "QVESD_UPDATE_AVAILABLE" : "";
        case QVESD_NO_UPDATE_AVAILABLE: return update ? "QVESD_NO_UPDATE_AVAILABLE" : "";
        case QVESD_INSTALL_OPTIONS_CONTINUE_CLICKED:
            return install ? "QVESD_INSTALL_OPTIONS_CONTINUE_CLICKED"
                   : suite ? "QVESD_SUITE_INSTALL_OPTIONS_CONTINUE_CLICKED" : "";
        case DATA_COLLECTION_CONSENT_ACCEPTED: return "DATA_COLLECTION_CONSENT_ACCEPTED";
        case DATA_COLLECTION_CONSENT_ALREADY_ACCEPTED: return "DATA_COLLECTION_CONSENT_ALREADY_ACCEPTED";
        case kNoEvent: break;
    }
    return "";
}

// "event.type" and "event.subtype" of a code.
std::pair<std::string, std::string> typeFor(EventCode code, ApplicationMode mode) {
    const std::string install = mode == kModeUninstall ? "uninstall" : "install";
    switch (code) {
        case QVESD_INSTALL_START: return {install, "start"};
        case QVESD_SIGN_IN_START: return {"signin", "start"};
        case SIGN_IN_FAILED_WORKFLOW_CONTINUE: return {"signin", "continued-with-browser-signin-error"};
        case QVESD_SIGN_IN_COMPLETE: return {"signin", "end"};
        case QVESD_INSTALL_ORVEL_INSTALL_START: return {"installorvel", "start"};
        case QVESD_INSTALL_ORVEL_INSTALL_ERROR: return {"error", "errororvel"};
        case QVESD_INSTALL_ORVEL_INSTALL_END: return {"installorvel", "end"};
        case QVESD_INSTALL_PRODUCT_DOWNLOAD_START: return {"download", "start"};
        case QVESD_INSTALL_PRODUCT_DOWNLOAD_END: return {"download", "end"};
        case QVESD_INSTALL_PRODUCT_INSTALL_START: return {"installproduct", "start"};
        case QVESD_INSTALL_PRODUCT_INSTALL_END: return {"installproduct", "end"};
        case QVESD_INSTALL_END: return {install, "end"};
        case QVESD_INSTALL_ERROR: return {"error", "errorproduct"};
        case QVESD_INSTALL_CANCEL_CLICKED: return {"error", "cancel"};
        case QVESD_CHECK_FOR_UPDATE_START:
        case QVESD_UPDATE_AVAILABLE:
        case QVESD_NO_UPDATE_AVAILABLE: return {"debug", "log"};
        case QVESD_INSTALL_OPTIONS_CONTINUE_CLICKED: return {"language", ""};
        case DATA_COLLECTION_CONSENT_ACCEPTED: return {"consent", "accept"};
        case DATA_COLLECTION_CONSENT_ALREADY_ACCEPTED: return {"consent", "already-accepted"};
        case kNoEvent: break;
    }
    return {"", ""};
}

const char* subcategoryFor(ApplicationMode mode) {
    switch (mode) {
        case kModeProductInstall: return "ESDInstall";
        case kModeUninstall: return "Uninstall";
        case kModeUpdate: return "Update";
        case kModeSuiteInstall:
        case kModeKOVSuiteInstall: return "SuiteInstall";
        case kModeKOVProductInstall: return "LBSInstall";
        case kModeHelper:
        case kModeNimboPackageDownload: break;
    }
    return nullptr;
}

std::string withoutBlanksAndDashes(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '-') out += c;
    }
    return out;
}

Json::Value productObject(const SingleProductData& product) {
    Json::Value object(Json::objectValue);
    object["KorrCode"] = product.korrCode;
    object["Platform"] = product.platform;
    object["VerrinVersion"] = product.verrinVersion;
    return object;
}

std::string compact(const Json::Value& value) {
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    return writer.write(value);
}

}  // namespace

AnalyticsManager::AnalyticsManager(ApplicationMode mode, ambrel::Logger* logger, ConfigXml* config,
                                   ESDMetaData* metadata, UserProfileWrapper* profile)
    : config_(config),
      metadata_(metadata),
      profile_(profile),
      mode_(mode),
      logger_(logger),
      project_(DeploymentSettings::analyticsProject()),
      ingestType_(DeploymentSettings::analyticsIngestType()) {
    ingestInit(logger_, kIngestEnvironmentProduction, nullptr, nullptr);
    generateAndSetSessionID();
    AMBRELUtils::OSUtils::OSVersion version;
    if (AMBRELUtils::OSUtils::GetCurrentOSVersion(version)) {
        osVersion_ = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
    }
    AMBRELUtils::OSUtils::OSBitness bitness{};
    if (AMBRELUtils::OSUtils::GetCurrentOSBitness(bitness)) bitness_ = bitness == 32 ? "32" : "64";
    for (int32_t code = 0; code < kNoEvent; ++code) {
        const std::string name = nameFor(static_cast<EventCode>(code), mode_);
        if (!name.empty()) names_[static_cast<EventCode>(code)] = name;
    }
    for (const auto& named : names_) types_[named.first] = typeFor(named.first, mode_).first;
    for (const auto& named : names_) subtypes_[named.first] = typeFor(named.first, mode_).second;
}

AnalyticsManager::~AnalyticsManager() = default;

void AnalyticsManager::generateAndSetSessionID() {
    std::string uuid;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sessionId_ = AnalyticsFramework::analyticsSources().uuid(uuid) && !uuid.empty() ? "{" + uuid + "}"
                                                                                     : kDefaultSessionId;
}

std::string AnalyticsManager::eventName(EventCode code) const {
    auto it = names_.find(code);
    return it == names_.end() ? "" : it->second;
}

void AnalyticsManager::addStateToEventCodeMapping(BootstrapperState state, BootstrapperStatePos pos,
                                                  EventCode code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stateEvents_[std::make_pair(state, pos)] = code;
}

void AnalyticsManager::trackBootstrapperState(BootstrapperState state, BootstrapperStatePos pos) {
    EventCode code;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = stateEvents_.find(std::make_pair(state, pos));
        if (it == stateEvents_.end()) return;
        code = it->second;
    }
    createAndSendEvent(code);
}

void AnalyticsManager::setUserProfile(UserProfileWrapper* profile) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    profile_ = profile;
}

void AnalyticsManager::setProxy(const std::string& user, const std::string& password) {
    ingestSetProxyAuthentication(user.c_str(), password.c_str());
}

void AnalyticsManager::setAnalyticsStatus(bool enabled) { enabled_ = enabled; }

void AnalyticsManager::setEventProperty(const std::string& key, const std::string& value) {
    if (key.empty()) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (currentEvent_) ingestSetEventProperty(currentEvent_, key.c_str(), value.c_str());
}

void AnalyticsManager::addEventParamAnalytics(const std::string&, const std::string& key, const std::string& value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    extraFields_[key] = value;
}

bool AnalyticsManager::createDefaultEvent(EventCode code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!enabled_ || shutDown_ || names_.find(code) == names_.end()) return false;
    currentEvent_ = nullptr;
    const char* guid = nullptr;
    if (ingestCreateEvent(&guid, project_.c_str(), ingestType_.c_str()) != 0 || !guid) return false;
    currentEvent_ = guid;
    if (profile_) ingestSetAccessToken(profile_->getProfile().accessToken.c_str());

    setEventProperty("env.fw.name", mode_ == kModeUpdate ? "update" : "fresh");
    if (const char* subcategory = subcategoryFor(mode_)) setEventProperty("event.subcategory", subcategory);
    std::string workflow = "Apps";
    if (mode_ == kModeUpdate && code >= QVESD_CHECK_FOR_UPDATE_START && code <= QVESD_NO_UPDATE_AVAILABLE) {
        workflow = "Debug";
    } else if (mode_ == kModeKOVProductInstall || mode_ == kModeKOVSuiteInstall) {
        workflow = "Bootstrap";
    }
    setEventProperty("event.workflow", workflow);
    setEventProperty("event.type", types_[code]);
    setEventProperty("event.subtype", subtypes_[code]);
    if (code == QVESD_CHECK_FOR_UPDATE_START) setEventProperty("event.value", "check_for_update_start");
    if (code == QVESD_UPDATE_AVAILABLE) setEventProperty("event.value", "update_available");
    if (code == QVESD_NO_UPDATE_AVAILABLE) setEventProperty("event.value", "no_update_available");

    const bool suite = isSuiteMode(mode_);
    if (config_) {
        const bool productCode = code >= QVESD_INSTALL_PRODUCT_DOWNLOAD_START &&
                                 code <= QVESD_INSTALL_PRODUCT_INSTALL_END;
        if (suite && !productCode && code != QVESD_INSTALL_ERROR) {
            setEventProperty("content.id", withoutBlanksAndDashes(metadata_ ? metadata_->name : ""));
            setEventProperty("content.version", metadata_ ? metadata_->version : "");
            setEventProperty("zqd.qvbs.product_install_language", config_->getProductInstallLanguage());
            setEventProperty("content.name", metadata_ ? metadata_->name : "");
        } else {
            const SingleProductData* product = metadata_ ? metadata_->getCurrentProduct() : nullptr;
            setEventProperty("content.id", product ? product->korrCode : "");
            setEventProperty("content.version", product ? product->verrinVersion : "");
            setEventProperty("zqd.qvbs.product_install_language", config_->getProductInstallLanguage());
            setEventProperty("content.name", product ? product->productName : "");
        }
        for (const auto& field : extraFields_) setEventProperty(field.first, field.second);
        setEventProperty("event.language", config_->getAppLocale());
        setEventProperty("zqd.qvbs.is_suite", suite ? "true" : "false");
        if (suite) {
            setEventProperty("content.name", metadata_ ? metadata_->name : "");
            setEventProperty("content.version", metadata_ ? metadata_->version : "");
        }
        const bool lbs = mode_ == kModeKOVProductInstall || mode_ == kModeKOVSuiteInstall;
        setEventProperty("zqd.qvbs.is_lbs", lbs ? "true" : "false");
        setEventProperty("zqd.qvbs.is_non_ZQ", metadata_ && metadata_->getIsNonZQ() ? "true" : "false");
        setEventProperty("ui.view_type", config_->getValueForKey("isSilent") == "true" ? "silent" : "ui");
    }
    if (profile_) {
        const UserProfileWrapper::Profile& profile = profile_->getProfile();
        setEventProperty("event.user_guid", profile.userId);
        setEventProperty("event.device_guid", profile.deviceId);
        setEventProperty("zqd.qvbs.country_code", profile.countryCode);
        setEventProperty("zqd.qvbs.account_type", profile.accountType);
        setEventProperty("source.client_id", profile.signInClientId);
    }
    std::map<std::string, std::string> cpu;
    if (AnalyticsFramework::analyticsSources().cpuDetails(cpu) && !cpu["name"].empty()) {
        setEventProperty("source.device", cpu["name"]);
    }
    setEventProperty("source.version", kInstallerVersion);
    setEventProperty("source.platform", AMBRELUtils::AnalyticsUtils::GetSourcePlatform());
    setEventProperty("source.os_version", osVersion_);
    setEventProperty("event.session_guid", sessionId_);
    setEventProperty("source.name", "QV Bootstrapper");
    setEventProperty("event.user_agent", std::string("QVBS/") + kInstallerVersion + "/" + platform_);
    setEventProperty("event.category", "DESKTOP");
    setEventProperty("event.context_sequence", "Unknown");
    return true;
}

void AnalyticsManager::sendCurrentEvent() {
    // The handle is the client's from here on.
    const char* guid = currentEvent_;
    currentEvent_ = nullptr;
    ingestSendEvent(project_.c_str(), guid, AnalyticsFramework::kSendModeAsynchronous);
}

bool AnalyticsManager::createAndSendEvent(EventCode code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!createDefaultEvent(code)) return false;
    sendCurrentEvent();
    return true;
}

bool AnalyticsManager::createAndSendEvent(EventCode code, const std::string& value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!createDefaultEvent(code)) return false;
    setEventProperty("event.value", value);
    sendCurrentEvent();
    return true;
}

bool AnalyticsManager::createAndSendErrorEvent(EventCode code, const std::string& value, const std::string& errorType,
                                               const std::string& errorCode, const std::string& errorDesc,
                                               bool retryable) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!createDefaultEvent(code)) return false;
    setEventProperty("event.error_type", errorType);
    setEventProperty("event.error_code", errorCode);
    setEventProperty("event.error_desc", errorDesc);
    setEventProperty("zqd.qvbs.is_error_retryable", retryable ? "true" : "false");
    setEventProperty("event.value", value);
    sendCurrentEvent();
    return true;
}

bool AnalyticsManager::createAndSendPIIEvent(EventCode code, const std::string& label) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!createDefaultEvent(code)) return false;
    setEventProperty("zqd.qvbs.consent_button_label", label);
    sendCurrentEvent();
    return true;
}

bool AnalyticsManager::createAndSendInstallOptionsContinueEvent(EventCode code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!createDefaultEvent(code)) return false;
    if (isSuiteMode(mode_)) {
        Json::Value selected(Json::arrayValue);
        if (metadata_) {
            for (const SingleProductData* product : *metadata_) {
                if (product->isSelected == "true") selected.append(productObject(*product));
            }
        }
        Json::Value root(Json::objectValue);
        root["SelectedProducts"] = selected;
        setEventProperty("zqd.qvbs.suite_mode_products_selected", compact(root));
    }
    setEventProperty("zqd.qvbs.product_install_location", config_ ? config_->getProductInstallLocation() : "");
    setEventProperty("zqd.qvbs.product_install_language", config_ ? config_->getProductInstallLanguage() : "");
    sendCurrentEvent();
    return true;
}

bool AnalyticsManager::createAndSendSuiteInstallCompleteEvent(EventCode code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!createDefaultEvent(code)) return false;
    Json::Value selected(Json::arrayValue), success(Json::arrayValue), failed(Json::arrayValue),
        unattempted(Json::arrayValue);
    if (metadata_) {
        for (const SingleProductData* product : *metadata_) {
            const bool isSelected = product->isSelected == "true";
            if (isSelected) selected.append(productObject(*product));
            if (product->errorState.isError) {
                failed.append(productObject(*product));
            } else if (isSelected) {
                success.append(productObject(*product));
            } else {
                unattempted.append(productObject(*product));
            }
        }
    }
    // Written by hand: the JSON library orders members by name, the event needs this order.
    const std::string status = "{\"SelectedProducts\":" + compact(selected) + ",\"SuccessInstalls\":" +
                               compact(success) + ",\"FailedInstalls\":" + compact(failed) +
                               ",\"UnattemptedInstalls\":" + compact(unattempted) + "}";
    setEventProperty("zqd.qvbs.suite_product_status", status);
    setEventProperty("zqd.qvbs.suite_selected_install_count", std::to_string(selected.size()));
    setEventProperty("zqd.qvbs.suite_success_install_count", std::to_string(success.size()));
    setEventProperty("zqd.qvbs.suite_failed_install_count", std::to_string(failed.size()));
    setEventProperty("zqd.qvbs.suite_unattempted_install_count", std::to_string(unattempted.size()));
    sendCurrentEvent();
    return true;
}

void AnalyticsManager::shutdown() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (shutDown_) return;
    shutDown_ = true;
    ingestShutDown();
}

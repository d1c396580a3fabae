// Feature flags of the run and the privacy notice.
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/DeploymentSettings.h"
#include "core/ESDMetaData.h"
#include "core/SingleProductData.h"
#include "utils/HTTPConnector.h"
#include "utils/HTTPUserAgent.h"
#include "utils/XMLParser1.h"
#include "workflow/AnalyticsCalls.h"
#include "workflow/FeatureFlags.h"
#include "workflow/PrivacyNotice.h"
#include "workflow/WorkflowManager.h"

namespace {

const char* const kComponent = "WorkflowManager";

const int kEventShowNotice = 8;
const int kEventNoticeShown = 9;
const int kFeatureRequestTimeoutSeconds = 60;

WorkflowManager* self(void* context) { return static_cast<WorkflowManager*>(context); }

std::string localTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

std::string WorkflowManager::featureProductCode() const {
    if (!metadata_) return "";
    if (mode_ == kModeSuiteInstall || mode_ == kModeKOVSuiteInstall) {
        for (const SingleProductData* product : *metadata_)
            if (product->isSelected == "true") return product->korrCode;
        return "";
    }
    const SingleProductData* product = metadata_->getCurrentProduct();
    if (!product && metadata_->begin() != metadata_->end()) product = *metadata_->begin();
    return product ? product->korrCode : std::string();
}

int WorkflowManager::fetchFeaturesData(void* context) {
    WorkflowManager* m = self(context);
    AMBRELUtils::HTTPRequest request;
    request.baseUrl = m->config_ ? m->config_->getFeatureServiceUrl() : std::string();
    request.method = "GET";
    request.timeoutSeconds = kFeatureRequestTimeoutSeconds;
    request.headers["x-tarvo-app-id"] = DeploymentSettings::featureFlagAppId();
    request.headers["x-tarvo-fg-app-id"] = DeploymentSettings::featureFlagFgAppId();
    request.headers["Accept"] = "application/xml";
    request.headers["x-api-key"] = DeploymentSettings::featureFlagApiKey();
    request.headers["User-Agent"] = tarvo::Lumenfield::HTTPUserAgent::getHTTPUserAgentForTRV();
    request.headers["Authorization"] = "Bearer " + m->profile_->getProfile().accessToken;

    std::string user, password, remember;
    m->getProxyCredentials(user, password, remember);
    AMBRELUtils::HTTPConnector connector;
    connector.setLogger(nullptr);
    connector.setProxyCredentials(user, password);
    std::map<std::string, std::string> headers;
    std::string answer;
    const unsigned int result = connector.sendHTTPRequest(request, &headers, answer);
    LF_APPLOG(30, kComponent, "sendHTTPRequest response: %d", connector.getHTTPResponseCode());

    std::array<bool, wffeatures::kFlagCount> on{};
    if (result == AMBRELUtils::kHTTPSendSuccess) {
        on = wffeatures::readFeatureFlags(answer, m->featureProductCode());
    } else {
        LF_APPLOG(50, kComponent, "Unable to fetch features data from server. Error code: %d",
                  static_cast<int>(result));
    }
    for (size_t i = 0; i < wffeatures::kFlagCount; ++i) {
        const char* value = on[i] ? "true" : "false";
        if (m->config_) m->config_->setValueForKey(wffeatures::flags()[i].configKey, value);
        wfanalytics::addParameter(m->analytics_, wffeatures::flags()[i].analyticsName, value);
    }
    return m->pendingEvent_;
}

std::string WorkflowManager::addFeaturesDataInDriverXml(const std::string& xml) {
    AMBRELUtils::XMLParser1 document;
    void* driverInfo = document.initWithXMLString(xml) ? document.getNodeForXQuery("/DriverInfo") : nullptr;
    void* requestInfo = driverInfo ? document.getNodeForXQuery("/DriverInfo/RequestInfo") : nullptr;
    if (driverInfo && !requestInfo) document.addChildToNode("RequestInfo", "", driverInfo, requestInfo);
    void* features = nullptr;
    if (!requestInfo || !document.addChildToNode("FeaturesData", "", requestInfo, features)) {
        LF_APPLOG(50, kComponent, "Error in parsing driver XML. Features data not added.");
        return xml;
    }
    for (const wffeatures::Flag& flag : wffeatures::flags()) {
        const std::string value = config_ ? config_->getValueForKey(flag.configKey) : std::string();
        document.addChildToNode(flag.configKey, value.empty() ? "false" : value, features);
    }
    document.addChildToNode("uiDisplayLanguage", config_ ? config_->getAppLocale() : std::string(), features);
    document.addChildToNode("verifyZips", "true", features);
    std::string out;
    return document.getXMLString(out) ? out : xml;
}

int WorkflowManager::checkForPII(void* context) {
    WorkflowManager* m = self(context);
    const std::string path = wfprivacy::preferencesFilePath();
    std::string text;
    if (!path.empty() && wfprivacy::readPreferences(path, text) && wfprivacy::noticeShown(text)) {
        wfanalytics::sendEvent(m->analytics_, DATA_COLLECTION_CONSENT_ALREADY_ACCEPTED);
        return kEventNoticeShown;
    }
    return kEventShowNotice;
}

void WorkflowManager::savePIIPreference(const std::string& label) {
    const UserProfileWrapper::Profile& profile = profile_->getProfile();
    const std::vector<std::pair<std::string, std::string>> properties{
        {"piiNoticeShown", "YES"},
        {"piiNoticeVersion", "2.0"},
        {"timestamp", localTimestamp()},
        {"tarvoID", profile.userId},
        {"userGuid", profile.userId},
        {"authGuid", profile.authId},
        {"locale", config_ ? config_->getAppLocale() : std::string()},
        {"consentButtonLabel", label},
    };
    const std::string path = wfprivacy::preferencesFilePath();
    if (path.empty() || !wfprivacy::writePreferences(path, properties)) {
        LF_APPLOG(50, kComponent, "Save PII failed - File: %s", path.c_str());
    }
    wfanalytics::sendPIIEvent(analytics_, DATA_COLLECTION_CONSENT_ACCEPTED, label);
}

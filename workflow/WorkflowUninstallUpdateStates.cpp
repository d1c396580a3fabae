// The uninstall road (the product, then perhaps the desktop application) and
// the update road (the check, then the install of what was offered).
#include <string>
#include <utility>
#include <vector>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/SingleProductData.h"
#include "utils/FileUtils.h"
#include "utils/XMLParser1.h"
#include "workflow/WorkflowManager.h"
#include "workflow/WorkflowServices.h"

using AMBRELUtils::FileUtils;

namespace {

const char* const kComponent = "WorkflowManager";
const int kEventRetry = 15;

WorkflowManager* self(void* context) { return static_cast<WorkflowManager*>(context); }

using Fields = std::vector<std::pair<std::string, std::string>>;

// "<messageData><driverXMLData>" holding the driver XML's root, to which a
// new "RequestInfo" with the fields is appended (an existing one is left as
// it is). A driver XML that does not parse leaves driverXMLData empty: the
// helper then answers with its error, which the view shows.
std::string requestEnvelope(const std::string& driverXml, const Fields& fields) {
    AMBRELUtils::XMLParser1 driver;
    void* root = nullptr;
    void* requestInfo = nullptr;
    std::string rootXml;
    if (driver.initWithXMLString(driverXml) && driver.getRootNode(root) && root &&
        driver.addChildToNode("RequestInfo", "", root, requestInfo)) {
        bool added = true;
        for (const auto& field : fields) added = added && driver.addChildToNode(field.first, field.second, requestInfo);
        if (!added || !driver.getXMLStringOfNode(root, rootXml)) rootXml.clear();
    }
    if (rootXml.empty()) LF_APPLOG(50, kComponent, "Error in parsing driver XML. Request data not added.");
    // The root's own markup, as serialised by the parser, is the element inserted.
    const std::string envelope = "<messageData><driverXMLData>" + rootXml + "</driverXMLData></messageData>";
    AMBRELUtils::XMLParser1 check;
    return check.initWithXMLString(envelope) ? envelope : "<messageData><driverXMLData/></messageData>";
}

}  // namespace

std::string WorkflowManager::firstProductDriverXml() const {
    if (!metadata_ || metadata_->begin() == metadata_->end()) return "";
    return (*metadata_->begin())->properties.getProperty("driverXMLData");
}

void WorkflowManager::acquireProductInstallLock() {
    if (!productInstallLock_.acquireLock()) LF_APPLOG(50, kComponent, "Failed to Acquire orvel installation lock.");
}

void WorkflowManager::releaseProductInstallLock() {
    if (!productInstallLock_.releaseLock()) LF_APPLOG(50, kComponent, "Failed to release orvel installation lock.");
}

// Sends the request to the helper and waits; a cancel (or a retry, when
// asked) stops the helper's operation and waits for its answer.
bool WorkflowManager::sendToHelperAndWait(const char* name, const std::string& data, bool retryCancels) {
    sendMessage(kTargetPeer, name, data);
    waitHelperAction();
    if (cancelled_ || (retryCancels && pendingEvent_ == kEventRetry)) {
        sendMessage(kTargetPeer, "cancelQVProduct", data);
        waitHelperAction();
        return false;
    }
    return true;
}

int WorkflowManager::uninstallProduct(void* context) {
    WorkflowManager* m = self(context);
    m->acquireProductInstallLock();
    const std::string data = requestEnvelope(
        m->firstProductDriverXml(), {{"deleteUserPreferences", m->keepUninstallPreferences_ ? "false" : "true"}});
    if (m->sendToHelperAndWait("uninstallQVProduct", data, false)) m->normalizeAndUpdateProgress(100, -1, "");
    m->releaseProductInstallLock();
    return m->pendingEvent_;
}

int WorkflowManager::uninstallOrvel(void* context) {
    WorkflowManager* m = self(context);
    std::string path;
    FileUtils::GetDirectoryPath(FileUtils::kLumenfieldUtility, path);
    FileUtils::AppendPath(path, "Orvel");
    FileUtils::AppendPath(path, "Lumenfield.app");
    if (FileUtils::PathExists(path)) {
        LF_APPLOG(30, kComponent, "Orvel is present at path %s, hence we cannot uninstall ZIM", path.c_str());
        return m->pendingEvent_;
    }
    if (workflowServices().canUninstallBrask()) {
        m->sendMessage(kTargetPeer, "uninstallOrvel", "");
        m->waitHelperAction();
    } else {
        LF_APPLOG(30, kComponent, "Cannot uninstall ZIM/ZQD");
    }
    return m->pendingEvent_;
}

int WorkflowManager::checkForUpdate(void* context) {
    WorkflowManager* m = self(context);
    if (!m->config_ || !m->config_->isSkipUpdateInfo()) m->sendMessage(kTargetView, "showCheckingUpdateScreen", "");
    std::string user, password, remember;
    m->getProxyCredentials(user, password, remember);
    Fields fields{{"ProxyUserName", user},
                  {"ProxyPassword", password},
                  {"InstallLanguage", m->config_ ? m->config_->getProductInstallLanguage() : std::string()}};
    const std::string token = m->profile_->getProfile().accessToken;
    if (!token.empty()) fields.emplace_back("userAuthenticationToken", token);
    m->sendToHelperAndWait("getAvailableUpdate", requestEnvelope(m->firstProductDriverXml(), fields), false);
    return m->pendingEvent_;
}

int WorkflowManager::installProductUpdate(void* context) {
    WorkflowManager* m = self(context);
    m->acquireProductInstallLock();
    const std::string received = m->getUpdateInfo();
    const std::string edited = m->addFeaturesDataInDriverXml(m->addProxyDetailsInDriverXml(received));
    // The launch that follows reads the offered product as it was received.
    if (m->metadata_ && m->metadata_->begin() != m->metadata_->end())
        (*m->metadata_->begin())->properties.setProperty("driverXMLData", received);
    if (m->sendToHelperAndWait("installQVUpdate", getMessageXMLForData("driverXMLData", edited), true))
        m->normalizeAndUpdateProgress(100, -1, "");
    m->releaseProductInstallLock();
    return m->pendingEvent_;
}

// Proxy credentials, the network check and the sign-in states, and the
// helpers that hand the proxy credentials on.
#include <string>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/MessageData.h"
#include "utils/XMLParser1.h"
#include "workflow/AnalyticsCalls.h"
#include "workflow/WorkflowManager.h"
#include "workflow/WorkflowServices.h"

namespace {

const char* const kComponent = "WorkflowManager";

const int kEventProxyError = 1;
const int kEventOnline = 2;
const int kEventGoOn = 3;
const int kEventNotSignedIn = 6;
const int kEventSignedIn = 7;

WorkflowManager* self(void* context) { return static_cast<WorkflowManager*>(context); }

bool isNoNetwork(unsigned int status) {
    return status == 5 || status == 65 || status == 66 || status == 68 || status == 178;
}

bool wantsProxyCredentials(unsigned int status) { return status == 190 || status == 191; }

// The child of parent named name, made when missing.
void* childNamed(AMBRELUtils::XMLParser1& document, const std::string& parentPath, const std::string& name) {
    void* node = document.getNodeForXQuery(parentPath + "/" + name);
    if (node) return node;
    void* parent = document.getNodeForXQuery(parentPath);
    if (!parent || !document.addChildToNode(name, "", parent, node)) return nullptr;
    return node;
}

}  // namespace

int WorkflowManager::readProxyCredentials(void* context) {
    WorkflowManager* m = self(context);
    std::string user = m->config_ ? m->config_->getValueForKey("proxyUserName") : std::string();
    std::string password;
    if (!user.empty()) {
        password = m->config_->getValueForKey("proxyPassword");
    } else {
        m->profile_->getProxyDetails(user, password);
    }
    std::lock_guard<std::mutex> lock(m->textMutex_);
    m->proxyUserName_ = user;
    m->proxyPassword_ = password;
    return m->pendingEvent_;
}

int WorkflowManager::checkNetworkCondition(void* context) {
    WorkflowManager* m = self(context);
    std::string user, password, remember;
    m->getProxyCredentials(user, password, remember);
    const unsigned int status = workflowServices().checkNetworkStatus(user, password);
    LF_APPLOG(30, kComponent, "Network status: %u", status);
    if (isNoNetwork(status)) {
        if (m->mode_ == kModeUpdate || m->mode_ == kModeKOVProductInstall ||
            m->mode_ == kModeNimboPackageDownload || m->mode_ == kModeKOVSuiteInstall) {
            m->sendMessage(kTargetView, "showNoNetworkScreen", "");
            m->waitUserAction();
            return m->pendingEvent_;
        }
        m->pendingEvent_ = kEventGoOn;
        wfanalytics::setStatus(m->analytics_, false);
        return kEventGoOn;
    }
    if (wantsProxyCredentials(status)) {
        // The alert's login stores the credentials and runs this state again.
        m->sendMessage(kTargetView, "showProxyAlert", "");
        m->waitUserAction();
        return m->pendingEvent_;
    }
    m->updateProxy();
    wfanalytics::setStatus(m->analytics_, true);
    m->pendingEvent_ = kEventOnline;
    return kEventOnline;
}

int WorkflowManager::checkUserLoggedIn(void* context) {
    return self(context)->profile_->checkIfUserIsLoggedIn() ? kEventSignedIn : kEventNotSignedIn;
}

int WorkflowManager::showSignInScreen(void* context) {
    WorkflowManager* m = self(context);
    if (m->config_ && m->config_->getValueForKey("isSilent") == "true") {
        LF_APPLOG(30, kComponent,
                  "Cannot show SignIn Screen as the workflow is Silent, continuing the workflow");
        return kEventOnline;
    }
    const std::string url = m->profile_->getLoginUrl(m->config_ ? m->config_->getAppLocale() : std::string());
    if (url.empty()) {
        LF_APPLOG(40, kComponent, "Empty PLOVET Url received from RYX, continuing the workflow");
        return kEventGoOn;
    }
    m->pendingEvent_ = kEventOnline;
    m->sendMessage(kTargetView, "showOZMScreen", getMessageXMLForData("loginURL", url));
    m->waitUserAction();
    // A proxy error: the alert's login retries, which shows the page again.
    while (m->pendingEvent_ == kEventProxyError && !m->cancelled_) {
        m->sendMessage(kTargetView, "showProxyAlert", "");
        m->waitUserAction();
    }
    m->handOverSignInAnswer();
    return m->pendingEvent_;
}

int WorkflowManager::showBrowserSignInScreen(void* context) {
    WorkflowManager* m = self(context);
    if (m->config_ && m->config_->getValueForKey("isSilent") == "true") {
        LF_APPLOG(30, kComponent,
                  "Cannot show SignIn Screen as the workflow is Silent, continuing the workflow");
        return kEventOnline;
    }
    const std::string locale = m->config_ ? m->config_->getAppLocale() : std::string();
    if (m->profile_->getLoginUrl(locale).empty()) {
        LF_APPLOG(40, kComponent,
                  "Empty PLOVET Url received from RYX, browser sign-in failed continuing the workflow");
        return kEventGoOn;
    }
    std::string internalUrl, externalUrl;
    if (!m->profile_->getWebSSOUrls(locale, internalUrl, externalUrl)) {
        LF_APPLOG(40, kComponent,
                  "Failed to retreive WebSSO Urls, browser sign-in failed continuing the workflow");
        return kEventGoOn;
    }
    m->pendingEvent_ = kEventOnline;
    m->sendMessage(kTargetView, "showBrowserOZMScreen",
                   getMessageXMLForData({{"ozmScreenURL", internalUrl}, {"ozmBrowserURL", externalUrl}}));
    m->waitUserAction();
    while (m->pendingEvent_ == kEventProxyError && !m->cancelled_) {
        m->sendMessage(kTargetView, "showProxyAlert", "");
        m->waitUserAction();
    }
    m->handOverSignInAnswer();
    return m->pendingEvent_;
}

int WorkflowManager::storeDeviceTokenAndProxyCredentials(void* context) {
    WorkflowManager* m = self(context);
    std::string code, user, password, remember;
    {
        std::lock_guard<std::mutex> lock(m->textMutex_);
        code = m->signInCode_;
        user = m->proxyUserName_;
        password = m->proxyPassword_;
        remember = m->rememberProxyCredentials_;
    }
    m->profile_->setBrowserSignIn(m->browserSignIn_.load());
    m->profile_->storeDeviceTokenOrCodeAndGetUserProfile(code);
    if (remember == "true") {
        LF_APPLOG(30, kComponent, "Saving proxy credentials");
        m->profile_->setProxyDetails(user, password, "true");
    }
    return m->pendingEvent_;
}

void WorkflowManager::updateProxy() {
    std::string user, password, remember;
    getProxyCredentials(user, password, remember);
    profile_->setProxyDetails(user, password, remember == "true" ? "true" : "false");
    wfanalytics::setProxy(analytics_, user, password);
    if (config_) {
        config_->setValueForKey("proxyUserName", user);
        config_->setValueForKey("proxyPassword", password);
    }
    sendMessage(kTargetPeer, "setProxyCredentials",
                getMessageXMLForData({{"proxyUserName", user}, {"proxyPassword", password}}));
}

std::string WorkflowManager::addProxyDetailsInDriverXml(const std::string& xml) {
    AMBRELUtils::XMLParser1 document;
    void* requestInfo = nullptr;
    if (!document.initWithXMLString(xml) || !document.getNodeForXQuery("/DriverInfo") ||
        !(requestInfo = childNamed(document, "/DriverInfo", "RequestInfo"))) {
        LF_APPLOG(50, kComponent, "Error in parsing driver XML. Proxy details not added.");
        return xml;
    }
    std::string user, password, remember;
    getProxyCredentials(user, password, remember);
    std::string out;
    if (!childNamed(document, "/DriverInfo/RequestInfo", "ProxyUserName") ||
        !childNamed(document, "/DriverInfo/RequestInfo", "ProxyPassword") ||
        !document.setValueForXQuery("/DriverInfo/RequestInfo/ProxyUserName", user) ||
        !document.setValueForXQuery("/DriverInfo/RequestInfo/ProxyPassword", password) ||
        !document.getXMLString(out)) {
        LF_APPLOG(50, kComponent, "Error in parsing driver XML. Proxy details not added.");
        return xml;
    }
    return out;
}

// The parent's states that have the helper install and launch products, and
// the walk over a suite's selected products.
#include <unistd.h>

#include <iterator>
#include <map>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/MessageData.h"
#include "core/QVBSException.h"
#include "core/QVDAXDBHelper.h"
#include "utils/FileUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"
#include "workflow/WorkflowManager.h"
#include "workflow/WorkflowServices.h"

using AMBRELUtils::FileUtils;
using AMBRELUtils::StringUtils;

namespace {

const char* const kComponent = "WorkflowManager";
const int kEventContinue = -1;
const int kEventRetry = 15;
const int kEventNextProduct = 19;
const int kEventNoMoreProducts = 20;
const int kEventNotInstalled = 23;
const char* const kListDelimiter = "#@#";

WorkflowManager* self(void* context) { return static_cast<WorkflowManager*>(context); }

bool isKovMode(ApplicationMode mode) { return mode == kModeKOVProductInstall || mode == kModeKOVSuiteInstall; }

std::string wrappedDriverInfo(const std::string& detail) { return "<DriverInfo>" + detail + "</DriverInfo>"; }

}  // namespace

int WorkflowManager::installProduct(void* context) {
    WorkflowManager* manager = self(context);
    if (!manager->productInstallLock_.acquireLock())
        LF_APPLOG(50, kComponent, "Failed to Acquire orvel installation lock.");
    // The lock is released however the state ends.
    struct Release {
        AMBRELUtils::NativeLock& lock;
        ~Release() {
            if (!lock.releaseLock()) LF_APPLOG(50, kComponent, "Failed to release orvel installation lock.");
        }
    } release{manager->productInstallLock_};

    if (!isKovMode(manager->mode_) && !manager->checkForMinimumRuntimeClient()) {
        LF_APPLOG(60, kComponent, "Minimum Runtime client check failed. QVIM can't be loaded");
        throw QVBSException(501, "");
    }
    SingleProductData* product = manager->metadata_ ? manager->metadata_->getCurrentProduct() : nullptr;
    if (!product) return kEventContinue;
    ConfigXml* config = manager->config_;
    const std::string location = config ? config->getProductInstallLocation() : "";
    const std::string language = config ? config->getProductInstallLanguage() : "";

    if (product->installerType == SingleProductData::kThirdParty) {
        std::map<std::string, std::string> fields;
        fields["path"] = product->installCommand.path;
        fields["arguments"] = StringUtils::CombineStrings(product->installCommand.arguments, kListDelimiter);
        fields["successExitCodes"] = StringUtils::CombineStrings(product->installCommand.successExitCodes, kListDelimiter);
        fields["installLocation"] = location;
        fields["installLanguage"] = language;
        fields["platform"] = product->platform;
        fields["defaultInstallDir"] = product->properties.getProperty("DefaultInstallDir");
        manager->sendMessage(kTargetPeer, "installThirdPartyProduct", getMessageXMLForData(fields));
        manager->normalizeAndUpdateProgress(0, -1, "");
        manager->waitHelperAction();
    } else if (product->installerType == SingleProductData::kQV) {
        if (isKovMode(manager->mode_)) {
            // The catalogue names the release to install; the view shows its version.
            workflowServices().downloadProductTRVXML(*manager->metadata_);
            manager->sendMessage(kTargetView, "updateVerrinVersion",
                                 getMessageXMLForData("updatedVerrinVersion", product->verrinVersion));
        }
        std::string driver = manager->addProxyDetailsInDriverXml(product->properties.getProperty("driverXMLData"));
        driver = manager->addFeaturesDataInDriverXml(driver);
        std::map<std::string, std::string> fields;
        fields["driverXMLData"] = driver;
        fields["installLocation"] = location;
        fields["installLanguage"] = language;
        if (isKovMode(manager->mode_)) fields["kovMode"] = "true";
        const std::string data = getMessageXMLForData(fields);
        manager->sendMessage(kTargetPeer, "installQVProduct", data);
        manager->normalizeAndUpdateProgress(0, -1, "");
        manager->waitHelperAction();
        if (manager->isCancelled() || manager->pendingEvent() == kEventRetry || product->isSkipped) {
            manager->sendMessage(kTargetPeer, "cancelQVProduct", data);
            manager->waitHelperAction();
        }
    }
    return manager->pendingEvent();
}

int WorkflowManager::installProducts(void* context) {
    WorkflowManager* manager = self(context);
    SingleProductData* next = nullptr;
    if (manager->metadata_) {
        std::lock_guard<std::mutex> lock(manager->textMutex_);
        auto& it = manager->currentProduct_;
        while (it != manager->metadata_->end() && (*it)->isSelected != "true") ++it;
        if (it != manager->metadata_->end()) next = *it;
    }
    if (next) {
        auto products = manager->progress_->holdProducts();
        manager->metadata_->setCurrentProduct(next);
        manager->pendingEvent_ = kEventNextProduct;
        return kEventNextProduct;
    }
    manager->pendingEvent_ = kEventNoMoreProducts;
    return kEventNoMoreProducts;
}

int WorkflowManager::launchProduct(void* context) {
    WorkflowManager* manager = self(context);
    manager->registerURIHandler();
    manager->sendMessage(kTargetView, "showLaunchingProductScreen", "");
    const std::string detail = manager->config_ ? manager->config_->getValueForKey("launchProductDetail") : "";
    std::string driver;
    if (!detail.empty()) {
        driver = wrappedDriverInfo(detail);
    } else if (manager->metadata_) {
        // "qvInstallComplete" moved the current product past the one just
        // installed; in these modes that is the last (and only) product.
        SingleProductData* product = manager->metadata_->getCurrentProduct();
        if (!product && manager->metadata_->begin() != manager->metadata_->end())
            product = *std::prev(manager->metadata_->end());
        if (product) driver = product->properties.getProperty("driverXMLData");
    }
    manager->sendMessage(kTargetPeer, "launchQVProduct", getMessageXMLForData("driverXMLData", driver));
    manager->waitHelperAction();
    usleep(manager->launchSettleMicroseconds_.load());
    return kEventContinue;
}

int WorkflowManager::launchSuiteProduct(void* context) {
    WorkflowManager* manager = self(context);
    manager->registerURIHandler();
    const std::string detail = manager->config_ ? manager->config_->getValueForKey("launchProductDetail") : "";
    std::string code, baseVersion, version, platform;
    AMBRELUtils::XMLParser1 info;
    if (info.initWithXMLString(detail)) {
        info.stringValueForXQuery("/ProductInfo/KorrCode", code);
        info.stringValueForXQuery("/ProductInfo/BaseVersion", baseVersion);
        info.stringValueForXQuery("/ProductInfo/VerrinVersion", version);
        info.stringValueForXQuery("/ProductInfo/Platform", platform);
    }
    std::string name;
    QVInstallStatus status = kQVInstallStatusUnknown;
    {
        QV::QVDAXDBHelper dax(0, true);
        if (version.empty()) dax.getProductMetaInfo(code, baseVersion, platform, kMetaLatestInstalledVersion, version, false);
        status = dax.getProductInstallStatus(code, version, platform, false);
        if (status == 1) dax.getProductMetaInfo(code, version, platform, kMetaName, name, false);
    }
    if (status != 1) {
        LF_APPLOG(50, kComponent, "Cannot launch Product KorrCode %s BaseVersion %s as it is not installed", code.c_str(),
                  baseVersion.c_str());
        return kEventNotInstalled;
    }
    const std::string data = getMessageXMLForData("driverXMLData", wrappedDriverInfo(detail));
    LF_APPLOG(20, kComponent, "Launching Product: %s from suite with launch details: %s", name.c_str(), data.c_str());
    manager->sendMessage(kTargetView, "showLaunchingProductScreen", name);
    manager->sendMessage(kTargetPeer, "launchQVProduct", data);
    manager->waitHelperAction();
    usleep(manager->launchSettleMicroseconds_.load());
    return kEventContinue;
}

void WorkflowManager::launchProductEx(const std::string& code, const std::string& version, const std::string& platform) {
    SingleProductData* found = nullptr;
    if (metadata_) {
        for (SingleProductData* product : *metadata_) {
            if (product->korrCode == code && product->verrinVersion == version && product->platform == platform) {
                found = product;
                break;
            }
        }
    }
    if (!found) return;
    if (found->installerType == SingleProductData::kQV) {
        sendMessage(kTargetPeer, "launchQVProduct",
                    getMessageXMLForData("driverXMLData", found->properties.getProperty("driverXMLData")));
    } else if (found->installerType == SingleProductData::kThirdParty) {
        std::map<std::string, std::string> fields;
        fields["path"] = found->launchCommand.path;
        fields["arguments"] = StringUtils::CombineStrings(found->launchCommand.arguments, kListDelimiter);
        sendMessage(kTargetPeer, "launchThirdPartyProduct", getMessageXMLForData(fields));
    } else {
        return;
    }
    waitHelperAction();
}

void WorkflowManager::startProductLaunch(const std::string& code, const std::string& version,
                                         const std::string& platform) {
    std::lock_guard<std::mutex> lock(launchMutex_);
    if (launchRunning_) {
        LF_APPLOG(40, kComponent, "A product launch is still waiting for the helper; this one is dropped.");
        return;
    }
    if (launchWorker_.joinable()) launchWorker_.join();
    launchRunning_ = true;
    launchWorker_ = std::thread([this, code, version, platform] {
        launchProductEx(code, version, platform);
        launchRunning_ = false;
    });
}

void WorkflowManager::registerURIHandler() {
    std::string path;
    FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, path);
    FileUtils::AppendPath(path, "QVBox");
    FileUtils::AppendPath(path, "Tarvo Update Helper.app");
    if (!AMBRELUtils::ProcessUtils::LaunchAppViaOpen(path, {"--register=1"}))
        LF_APPLOG(50, kComponent, "Failed to register URI Handler at Path: %s", path.c_str());
}

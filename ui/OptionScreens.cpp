// The screens on which the user chooses what to install and sees how it went.
#include <exception>
#include <map>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/QVDAXDBHelper.h"
#include "ui/ViewMediatorUI.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::StringUtils;

namespace {

const char* const kComponent = "ViewMediatorUI";
const char* const kDescriptionSeparator = "#@##@#";

const char* flag(bool value) { return value ? "true" : "false"; }

CiJson::Value text(const std::string& value) { return CiJson::Value(StringUtils::NativeToUTF8(value)); }

std::string icon(const SingleProductData& product, const char* size) {
    const auto it = product.icons.paths.find(size);
    return it == product.icons.paths.end() ? std::string() : it->second;
}

// The members the suite's option and finish items share.
CiJson::Value productItem(const SingleProductData& product) {
    CiJson::Value item(CiJson::objectValue);
    item["productName"] = text(product.displayName);
    item["productSize"] = text(product.installSize);
    item["productPlatform"] = text(product.platform);
    item["korrCode"] = text(product.korrCode);
    item["verrinVersion"] = text(product.verrinVersion);
    item["iconPath"] = text(icon(product, "Size20x19"));
    item["iconPath2x"] = text(icon(product, "Size44x42"));
    item["isSelected"] = text(product.isSelected);
    return item;
}

std::string written(const CiJson::Value& screen) {
    CiJson::FastWriter writer;
    return StringUtils::UTF8ToNative(writer.write(screen));
}

}  // namespace

std::string ViewMediatorUI::installLanguages() const {
    return metaData ? StringUtils::CombineStrings(metaData->supportedLocales, ",") : std::string();
}

void ViewMediatorUI::showInstallOptionScreen() {
    showMainView();
    std::map<std::string, std::string> screen;
    screen["installLanguages"] = installLanguages();
    screen["defaultLanguage"] = configXml ? configXml->getProductInstallLanguage() : std::string();
    std::string folder;
    const SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
    if (!product) {
        LF_APPLOG(40, kComponent, "No current product: the install options are sent without an installed location.");
    } else {
        try {
            QV::QVDAXDBHelper db(kDBOpenReadOnly, false);
            const std::string& code = product->korrCode;
            const std::string& platform = product->platform;
            bool installed = db.getProductInstallStatus(code, product->verrinVersion, platform, false) == 1;
            if (!installed) {
                std::string latest;
                db.getProductMetaInfo(code, product->baseVersion, platform, kMetaLatestInstalledVersion, latest, false);
                installed = !latest.empty() && db.getProductInstallStatus(code, latest, platform, false) == 1;
            }
            if (installed) {
                // The folder is asked for under the product's own version,
                // also when another version was found installed.
                db.getProductInstallDir(code, product->verrinVersion, platform, folder);
                screen["locationDropdownDisabled"] = "true";
            }
        } catch (const std::exception&) {
            folder.clear();
            LF_APPLOG(50, kComponent, "Failed to read the install database to check install status");
        }
    }
    // Without an installed folder the product goes where the store says (the
    // command line's "installDir"): the page shows that one before any choice.
    if (folder.empty() && configXml) folder = configXml->getProductInstallLocation();
    if (!folder.empty()) sendMessageToView("pathSelectedInFileBrowser", getMessageXMLForData("selectedPath", folder));
    sendMessageToView("showInstallOptionScreen", getMessageXMLForData(screen));
}

void ViewMediatorUI::showDownloadOptionScreen() {
    showMainView();
    sendMessageToView("showDownloadOptionScreen", "");
}

void ViewMediatorUI::showSuiteInstallOptionScreen() {
    showMainView();
    CiJson::Value details(CiJson::objectValue);
    if (metaData) {
        for (const SingleProductData* product : metaData->getProducts()) {
            CiJson::Value item = productItem(*product);
            item["productIndex"] = text(std::to_string(product->index));
            // A later product with the same key replaces the earlier one.
            details[StringUtils::NativeToUTF8(product->korrCode + "-" + product->platform + "-" +
                                              product->verrinVersion)] = item;
        }
    }
    CiJson::Value screen(CiJson::objectValue);
    screen["productDetails"] = details;
    screen["installLanguages"] = text(installLanguages());
    screen["defaultLanguage"] = text(configXml ? configXml->getProductInstallLanguage() : std::string());
    sendMessageToView("showSuiteOptionsScreen", written(screen));
}

void ViewMediatorUI::showSuiteInstallFinishScreen() {
    CiJson::Value details(CiJson::objectValue);
    if (metaData) {
        for (const SingleProductData* product : metaData->getProducts()) {
            if (product->isSelected != "true") continue;
            CiJson::Value item = productItem(*product);
            item["shouldHideProductLaunch"] = text(product->hideProductLaunch);
            const SingleProductData::ErrorState& error = product->errorState;
            if (error.isError) {
                item["isError"] = "true";
                item["errorType"] = text(error.errorType);
                item["errorParam"] = text(error.errorParam);
                item["appendParamsAtEnd"] = text(error.appendParamsAtEnd);
                item["moreInfoLink"] = text(error.moreInfoLink);
                item["errorCode"] = text(error.errorCode);
                item["showRetry"] = flag(error.ErrorSecondButton == kSecondButtonRetry);
                item["showContinue"] = flag(error.ErrorSecondButton == kSecondButtonContinue);
                item["showLearnMoreButton"] = flag(error.ErrorSecondButton == kSecondButtonLearnMore);
                item["isRetryable"] = flag(error.isRetryable);
            }
            details[std::to_string(product->index)] = item;
        }
    }
    CiJson::Value screen(CiJson::objectValue);
    screen["productDetails"] = details;
    sendMessageToView("showSuiteInstallFinishScreen", written(screen));
}

void ViewMediatorUI::setUpdateConfig(const std::string& data) {
    SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
    if (!product) {
        LF_APPLOG(40, kComponent, "No current product: the update's version and description are not taken.");
        return;
    }
    AMBRELUtils::XMLParser1 driver;
    const bool parsed = driver.initWithXMLString(data);
    auto value = [&](const char* xpath) {
        std::string out;
        if (parsed) driver.stringValueForXQuery(xpath, out);
        return out;
    };
    previousVersion = product->verrinVersion;
    product->verrinVersion = value("/DriverInfo/ProductInfo/VerrinVersion");
    std::string description = value("/DriverInfo/ProductInfo/Description");
    std::vector<std::string> dependencies;
    int count = 0;
    if (parsed)
        driver.stringValueListForXQuery("/DriverInfo/ProductInfo/Dependencies/Dependency/Description", dependencies,
                                        count);
    for (const std::string& dependency : dependencies)
        if (!dependency.empty()) description += kDescriptionSeparator + dependency;
    updateDescriptionHtml = description;
}

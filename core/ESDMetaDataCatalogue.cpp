// The product catalogue step of the KOV modes: bring the current product's
// driver XML up to date with the maker's catalogue, fetched once per run.

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/DeploymentSettings.h"
#include "core/ESDMetaData.h"
#include "core/PackageJob.h"
#include "core/ProductCatalogue.h"
#include "core/QVBSUtils.h"
#include "utils/FileUtils.h"
#include "utils/HTTPUserAgent.h"
#include "utils/OSUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;
using AMBRELUtils::XMLParser1;
using namespace tarvo::PackageDownloadManager;

namespace {

const char* const kClass = "ESDProductData";

// The catalogue text, "" when the download failed or gave nothing usable.
std::string downloadCatalogue(ConfigXml* config, const std::string& url) {
    TempWorkFolder folder;
    if (folder.path().empty()) {
        LF_APPLOG(50, kClass, "Failed to make a working folder for the trv download");
        return "";
    }
    PDMInputStruct input;
    input.initiatorURL = url;
    input.operationURL = folder.path();
    input.targetFileName = "trv.xml";
    input.reservedOption = false;
    input.validateSignature = false;
    if (config) {
        input.dlePreference.proxyUserName = config->getValueForKey("proxyUserName");
        input.dlePreference.proxyPassword = config->getValueForKey("proxyPassword");
    }
    input.dlePreference.singleStreamDownload = true;
    input.dlePreference.customHTTPHeaders = {
        {"x-tarvo-app-id", "orvc-qvcore-desktop"},
        {"x-api-key", DeploymentSettings::catalogueApiKey()},
        {"User-Agent", tarvo::Lumenfield::HTTPUserAgent::getHTTPUserAgentForTRV()},
    };
    const PackageJobResult result = RunPackageJob(input);
    if (result.startResult != 0 || result.error.errorType != None) {
        LF_APPLOG(40, kClass, "The trv download failed with error %d", static_cast<int>(result.error.errorType));
        return "";
    }
    std::string text;
    FileUtils::LoadContentOfFileAtPath(folder.path() + "/trv.xml", text);
    if (!ProductCatalogue::isUsable(text)) {
        // Not kept: the next call asks again.
        LF_APPLOG(40, kClass, "The downloaded trv lists no products");
        return "";
    }
    return text;
}

}  // namespace

void ESDMetaData::downloadProductTRVXML() {
    SingleProductData* product = currentProduct;
    if (!product) return;
    XMLParser1 driver;
    driver.initWithXMLString(product->properties.getProperty("driverXMLData"));
    std::string platform;
    getPlatformString(platform);
    std::string logged;
    const std::string url =
        ProductCatalogue::requestUrl(config ? config->getProductServiceUrl() : "", driver, platform == "macarm64", &logged);
    LF_APPLOG(30, kClass, "Going to download the trv from url %s", logged.c_str());
    if (trvXml.empty()) trvXml = downloadCatalogue(config, url);
    // A catalogue that failed leaves the driver XML as it was.
    if (trvXml.empty()) return;
    AMBRELUtils::OSUtils::OSArchitecture architecture = AMBRELUtils::OSUtils::kIntel;
    AMBRELUtils::OSUtils::GetCurrentOSArchitecture(architecture);
    ProductCatalogue::applyToDriver(trvXml, *product, driver, architecture == AMBRELUtils::OSUtils::kAppleSilicon);
    std::string updated;
    if (!driver.getXMLString(updated)) updated.clear();
    product->properties.setProperty("driverXMLData", updated);
}

#include "core/ConfigXml.h"

#include <map>

#include "core/AppLog.h"
#include "core/DeploymentSettings.h"
#include "core/QVBSUtils.h"
#include "utils/OSUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

namespace {

const char* kClass = "ConfigXml";

DeploymentSettings::Environment environmentOf(const std::string& name) {
    if (name == "STG" || name == "STAGE") return DeploymentSettings::Environment::Stage;
    if (name == "QE") return DeploymentSettings::Environment::QualityEngineering;
    return DeploymentSettings::Environment::Production;
}

}  // namespace

ConfigXml::ConfigXml() {
    values_["environment"] = "PROD";
    values_["appLocale"] = "en_US";
}

// Every other operation reads and writes through these two (and
// initWithESDConfigXML and the argument record take the same lock).
void ConfigXml::setValueForKey(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_[key] = value;
}

std::string ConfigXml::getValueForKey(const std::string& key) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

void ConfigXml::setAppLocale(const std::string& locale) { setValueForKey("appLocale", locale); }
std::string ConfigXml::getAppLocale() const { return getValueForKey("appLocale"); }
std::string ConfigXml::getEnvironment() const { return getValueForKey("environment"); }
void ConfigXml::setProductInstallLocation(const std::string& path) { setValueForKey("productInstallLocation", path); }
std::string ConfigXml::getProductInstallLocation() const { return getValueForKey("productInstallLocation"); }
void ConfigXml::setPackageDownloadLocation(const std::string& path) { setValueForKey("productDownloadLocation", path); }
std::string ConfigXml::getPackageDownloadLocation() const { return getValueForKey("productDownloadLocation"); }
void ConfigXml::setProductInstallLanguage(const std::string& language) {
    setValueForKey("productInstallLanguage", language);
}
std::string ConfigXml::getProductInstallLanguage() const { return getValueForKey("productInstallLanguage"); }
std::string ConfigXml::getCarouselType() const { return getValueForKey("carouselType"); }

bool ConfigXml::isTrue(const std::string& key) const {
    return StringUtils::ToLower(getValueForKey(key)) == "true";
}

bool ConfigXml::isHideVersion() const { return isTrue("hideVersion"); }
bool ConfigXml::isSkipLaunch() const { return isTrue("skipLaunch"); }
bool ConfigXml::isSkipOrvelLaunch() const { return isTrue("skipOrvelLaunch"); }
bool ConfigXml::isHidePIIScreen() const { return isTrue("hidePIIScreen"); }
bool ConfigXml::isShowInstallOptions() const { return isTrue("showInstallOptions"); }
bool ConfigXml::isSkipUpdateInfo() const { return isTrue("skipUpdateInfo"); }
bool ConfigXml::isHideProductLaunch() const { return isTrue("hideProductLaunch"); }

void ConfigXml::setCmdLineArguments(CmdLineArgs arguments) {
    std::lock_guard<std::mutex> guard(lock_);
    arguments_ = arguments;
}

CmdLineArgs ConfigXml::getCmdLineArguments() const {
    std::lock_guard<std::mutex> guard(lock_);
    return arguments_;
}

bool ConfigXml::initWithESDConfigXML(const std::string& text) {
    AMBRELUtils::XMLParser1 document;
    if (!document.initWithXMLString(text)) return false;
    static const std::pair<const char*, const char*> flags[] = {
        {"/Config/UIConfig/HideVersion", "hideVersion"},
        {"/Config/UIConfig/SkipLaunch", "skipLaunch"},
        {"/Config/UIConfig/SkipOrvelLaunch", "skipOrvelLaunch"},
        {"/Config/UIConfig/HidePIIScreen", "hidePIIScreen"},
        {"/Config/UIConfig/ShowInstallOptions", "showInstallOptions"},
        {"/Config/UIConfig/CarouselType", "carouselType"},
        {"/Config/UIConfig/HideProductLaunch", "hideProductLaunch"},
    };
    std::map<std::string, std::string> read;
    for (const auto& flag : flags) {
        std::string value;
        void* node = document.getNodeForXQuery(flag.first);
        if (node && !document.getNodeXMLString(node, value)) value.clear();
        read[flag.second] = value;
    }
    std::string detail;
    void* product = document.getNodeForXQuery("/Config/UIConfig/LaunchProductDetail/ProductInfo");
    if (product && !document.getXMLStringOfNode(product, detail)) detail.clear();
    read["launchProductDetail"] = detail;
    {
        // All keys of the document change together.
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& entry : read) values_[entry.first] = entry.second;
    }
    LF_APPLOG(30, kClass, "hideVersion = %s, skipLaunch = %s", read["hideVersion"].c_str(),
              read["skipLaunch"].c_str());
    return true;
}

std::string ConfigXml::getTRVUrl() const {
    return "https://" + DeploymentSettings::catalogueServiceHost(environmentOf(getEnvironment())) +
           "/tarvo-trv-external";
}

std::string ConfigXml::getTRVUrl_CDN() const {
    return "https://" + DeploymentSettings::catalogueCdnHost(environmentOf(getEnvironment()));
}

std::string ConfigXml::getPackageServiceUrl() const { return getTRVUrl_CDN() + "/core/v1/applications"; }
std::string ConfigXml::getProductServiceUrl() const { return getTRVUrl_CDN() + "/core/v5/products/all"; }
std::string ConfigXml::getFeatureServiceUrl() const { return getTRVUrl() + "/core/v3/features"; }

std::string ConfigXml::getResolvedPackageServiceUrl() const {
    std::multimap<std::string, std::string> query;
    query.emplace("name", "Lumenfield");
    query.emplace("name", "ZQLBS");
    std::string platform;
    getPlatformString(platform);
    query.emplace("platform", platform);
    AMBRELUtils::OSUtils::OSVersion version;
    AMBRELUtils::OSUtils::GetCurrentOSVersion(version);
    std::string dotted;
    AMBRELUtils::OSUtils::GetOSVersionStringFromOSVersion(version, dotted);
    query.emplace("osVersion", dotted);
    std::string url = getPackageServiceUrl();
    bool first = true;
    for (const auto& parameter : query) {
        url += (first ? "?" : "&") + parameter.first + "=" + parameter.second;
        first = false;
    }
    LF_APPLOG(30, kClass, "The resolved URL for package service is %s", url.c_str());
    return url;
}

#include "core/ConfigXml.h"

#include "utils/StringUtils.h"

ConfigXml::ConfigXml() {
    values_["environment"] = "PROD";
    values_["appLocale"] = "en_US";
}

void ConfigXml::setValueForKey(const std::string& key, const std::string& value) { values_[key] = value; }

std::string ConfigXml::getValueForKey(const std::string& key) const {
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

void ConfigXml::setCmdLineArguments(CmdLineArgs arguments) { arguments_ = arguments; }
CmdLineArgs ConfigXml::getCmdLineArguments() const { return arguments_; }

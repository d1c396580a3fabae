#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The argument count and vector given to main; not owned, not copied.
struct CmdLineArgs {
    int32_t count = 0;
    char** args = nullptr;
};

// The process-wide store of settings: text keys to text values. A key never
// set reads as "". Filled on the main thread during start-up, then written
// by the workflow while the view reads it: one lock guards every read and
// write.
class ConfigXml {
public:
    ConfigXml();

    void setValueForKey(const std::string& key, const std::string& value);
    std::string getValueForKey(const std::string& key) const;

    void setAppLocale(const std::string& locale);
    std::string getAppLocale() const;
    std::string getEnvironment() const;
    void setProductInstallLocation(const std::string& path);
    std::string getProductInstallLocation() const;
    void setPackageDownloadLocation(const std::string& path);
    std::string getPackageDownloadLocation() const;
    void setProductInstallLanguage(const std::string& language);
    std::string getProductInstallLanguage() const;
    std::string getCarouselType() const;

    // True only for "true" in any mix of case.
    bool isHideVersion() const;
    bool isSkipLaunch() const;
    bool isSkipOrvelLaunch() const;
    bool isHidePIIScreen() const;
    bool isShowInstallOptions() const;
    bool isSkipUpdateInfo() const;
    bool isHideProductLaunch() const;

    // Reads the UI flags of the mode's UI configuration; false (nothing
    // changed) for text that does not parse.
    bool initWithESDConfigXML(const std::string& text);

    // Service addresses of the stored environment ("STG"/"STAGE" stage,
    // "QE" quality engineering, anything else production).
    std::string getTRVUrl() const;
    std::string getTRVUrl_CDN() const;
    std::string getPackageServiceUrl() const;
    std::string getProductServiceUrl() const;
    std::string getFeatureServiceUrl() const;
    // The package-service address with the desktop application's lookup query.
    std::string getResolvedPackageServiceUrl() const;

    void setCmdLineArguments(CmdLineArgs arguments);
    CmdLineArgs getCmdLineArguments() const;

private:
    bool isTrue(const std::string& key) const;

    mutable std::mutex lock_;
    std::map<std::string, std::string> values_;
    CmdLineArgs arguments_;
};

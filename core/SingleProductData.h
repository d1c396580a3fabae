#pragma once

#include <cstdint>
#include <string>

#include "core/CommandData.h"
#include "core/IconData.h"
#include "utils/QVProperty.h"

class ConfigXml;

namespace AMBRELUtils {
class CommandLineParser;
class XMLParser1;
}

// One product of the run: what it is, where its packages are, how it is
// installed and the state the workflow and the view keep for it. A plain
// record; the workflow and the view each assign their own whole fields.
class SingleProductData {
public:
    // Installer technology of a suite product.
    enum InstallerType : int32_t { kQV = 0, kMARL = 1, kThirdParty = 2 };

    // The error screen last shown for this product; read only while isError is set.
    struct ErrorState {
        bool isError = false;
        bool isRetryable = false;
        bool offersSkip = false;
        std::string errorCode;
        std::string errorTitle;
        std::string errorType;
        std::string errorParam;
        std::string appendParamsAtEnd;
        std::string moreInfoLink;
        int32_t ErrorSecondButton = 0;
    };

    explicit SingleProductData(ConfigXml* config);
    ~SingleProductData();
    SingleProductData(const SingleProductData&) = delete;
    SingleProductData& operator=(const SingleProductData&) = delete;

    // From a product driver XML file; its text, with absolute package paths,
    // becomes "driverXMLData". False (nothing changed) when it can't be read.
    bool initWithDriverXML(const std::string& path);
    // From the uninstall and update options; builds a small "driverXMLData".
    bool initWithCommandLine(AMBRELUtils::CommandLineParser& parser);
    // From one ProductInfo element of a suite description. False for
    // malformed markup or an unknown installer type.
    bool initWithSuiteProductXML(const std::string& xml, bool isKovSuiteInstall);
    // Removes every BaseVersion child of the dependencies; text that does
    // not parse stays as it is.
    void removeBaseVersionInDriverXML(std::string& xml);

    int32_t index = -1;
    int32_t progress = 0;
    bool isCompleted = false;
    bool isSkipped = false;
    std::string korrCode;
    std::string verrinVersion;
    std::string baseVersion;
    std::string platform;
    // As the description writes it (markup, kept for analytics).
    std::string productName;
    // The name as shown to the user: the element's text, entities decoded.
    std::string displayName;
    std::string esdDirectory;
    std::string installSize;
    std::string moreInfoUrl;
    std::string isSelected = "true";
    std::string hideProductLaunch = "false";
    std::string conflictingProcesses;
    float progressContribution = 1.0f;
    int32_t installerType = kQV;
    IconData icons;
    CommandData installCommand;
    CommandData launchCommand;
    ErrorState errorState;
    ConfigXml* config;  // not owned
    // "driverXMLData", the flag texts of the driver XML, "DefaultInstallDir"; names ignore case.
    QVProperty properties;

private:
    bool readQVProduct(AMBRELUtils::XMLParser1& parser, bool isKovSuiteInstall);
    bool readThirdPartyProduct(AMBRELUtils::XMLParser1& parser);
};

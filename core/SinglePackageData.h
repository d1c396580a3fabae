#pragma once

#include <string>

class ConfigXml;

// The package of a package-download run, from the embedded package
// description. Field names are the JSON member names that fill them;
// numbers arrive as their decimal text.
class SinglePackageData {
public:
    explicit SinglePackageData(ConfigXml* config);

    // Parses the JSON text (comments allowed) and reads the ten members,
    // names matched without regard to case; a missing member reads as an
    // empty text. False, with the fields unchanged, when the text is not a
    // JSON object.
    bool initWithPackageJSON(const std::string& json);

    std::string packageName;
    std::string packageId;
    std::string orgName;
    std::string orgId;
    std::string expiryTimestamp;
    std::string downloadUrl;
    std::string headUrl;
    std::string downloadFileSize;
    std::string downloadFileName;
    std::string adminConsoleUrl;
    ConfigXml* config;  // not owned
};

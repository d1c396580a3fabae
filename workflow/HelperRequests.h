#pragma once

#include <string>
#include <vector>

// Field reading of the elevated helper's requests, done before anything of
// an operation runs. Each reader is false when the data is not XML or lacks
// a field the operation cannot do without; fields are read with
// getMessageFieldValue (decoded), a missing optional field reads as empty.

// "installQVProduct", "uninstallQVProduct", "installQVUpdate".
struct ProductRequest {
    std::string kovMode;
    std::string driverText;     // the text value of driverXMLData
    std::string driverElement;  // the driverXMLData element's own XML
    std::string installLocation;
    std::string installLanguage;
};
bool readProductRequest(const std::string& data, ProductRequest& out);

// "getAvailableUpdate".
struct UpdateCheckRequest {
    std::string driverElement;
    std::string installLanguage;
};
bool readUpdateCheckRequest(const std::string& data, UpdateCheckRequest& out);

// "retryQVProduct", "launchQVProduct": the text value of driverXMLData.
bool readDriverRequest(const std::string& data, std::string& driverText);

// "checkConflictingProcess": the data is handed on whole; it must be XML.
bool readConflictingProcessRequest(const std::string& data);

// "launchSelfFromQVBox".
struct LaunchSelfRequest {
    std::string pipeName;
    bool nonZQ = false;  // only for the exact text "true"
    std::string sourceFolder;
};
bool readLaunchSelfRequest(const std::string& data, LaunchSelfRequest& out);

// "installThirdPartyProduct", "launchThirdPartyProduct": the lists come
// split at "#@#" (an empty text is an empty list).
struct ThirdPartyRequest {
    std::string path;
    std::vector<std::string> arguments;
    std::vector<std::string> successExitCodes;
    std::string installLocation;
    std::string installLanguage;
    std::string platform;
    std::string defaultInstallDir;
};
bool readThirdPartyRequest(const std::string& data, ThirdPartyRequest& out);

// The install folder and the arguments with their property tokens expanded:
// "installLanguage", "installDir" and the operating system's path tokens
// (filled with pathTokenFlag true when the platform text has no "64").
struct ThirdPartyCommand {
    std::string installDir;
    std::vector<std::string> arguments;
    bool pathTokenFlag = false;
};
ThirdPartyCommand expandThirdPartyCommand(const ThirdPartyRequest& request);

// An empty list accepts any exit code; otherwise one of the decimal codes
// must equal it (a text that is not a whole decimal number matches nothing).
bool isThirdPartySuccess(const std::vector<std::string>& successExitCodes, unsigned long exitCode);

// What the log says of request data: its length, never its text (it can
// carry proxy passwords and authentication tokens).
std::string describeRequestData(const std::string& data);

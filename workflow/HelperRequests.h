#pragma once

#include <string>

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

// What the log says of request data: its length, never its text (it can
// carry proxy passwords and authentication tokens).
std::string describeRequestData(const std::string& data);

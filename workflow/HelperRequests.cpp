#include "workflow/HelperRequests.h"

#include "core/MessageData.h"
#include "utils/XMLParser1.h"

namespace {

std::string optional(AMBRELUtils::XMLParser1& xml, const char* field) {
    std::string value;
    getMessageFieldValue(xml, std::string("/messageData/") + field, value);
    return value;
}

// The driverXMLData field: its decoded text and the element's own XML.
bool readDriver(AMBRELUtils::XMLParser1& xml, std::string* text, std::string* element) {
    void* node = xml.getNodeForXQuery("/messageData/driverXMLData");
    if (!node) return false;
    std::string decoded;
    if (!getMessageFieldValue(xml, "/messageData/driverXMLData", decoded)) return false;
    if (text) *text = decoded;
    if (element && !xml.getXMLStringOfNode(node, *element)) return false;
    return true;
}

}  // namespace

bool readProductRequest(const std::string& data, ProductRequest& out) {
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(data) || !readDriver(xml, &out.driverText, &out.driverElement)) return false;
    out.kovMode = optional(xml, "kovMode");
    out.installLocation = optional(xml, "installLocation");
    out.installLanguage = optional(xml, "installLanguage");
    return true;
}

bool readUpdateCheckRequest(const std::string& data, UpdateCheckRequest& out) {
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(data) || !readDriver(xml, nullptr, &out.driverElement)) return false;
    out.installLanguage = optional(xml, "installLanguage");
    return true;
}

bool readDriverRequest(const std::string& data, std::string& driverText) {
    AMBRELUtils::XMLParser1 xml;
    return xml.initWithXMLString(data) && readDriver(xml, &driverText, nullptr);
}

bool readConflictingProcessRequest(const std::string& data) {
    AMBRELUtils::XMLParser1 xml;
    return xml.initWithXMLString(data);
}

bool readLaunchSelfRequest(const std::string& data, LaunchSelfRequest& out) {
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(data)) return false;
    out.pipeName = optional(xml, "pipename");
    out.nonZQ = optional(xml, "isNonZQ") == "true";
    out.sourceFolder = optional(xml, "sourceFolder");
    return true;
}

std::string describeRequestData(const std::string& data) { return "<" + std::to_string(data.size()) + " bytes>"; }

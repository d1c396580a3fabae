#include "workflow/HelperRequests.h"

#include <cerrno>
#include <cstdlib>

#include "core/MessageData.h"
#include "utils/QVCommonUtils.h"
#include "utils/QVProperty.h"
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

std::vector<std::string> splitList(const std::string& text) {
    static const std::string kSeparator = "#@#";
    std::vector<std::string> items;
    if (text.empty()) return items;
    size_t from = 0;
    for (size_t at = text.find(kSeparator); at != std::string::npos; at = text.find(kSeparator, from)) {
        items.push_back(text.substr(from, at - from));
        from = at + kSeparator.size();
    }
    items.push_back(text.substr(from));
    return items;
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

bool readThirdPartyRequest(const std::string& data, ThirdPartyRequest& out) {
    AMBRELUtils::XMLParser1 xml;
    if (!xml.initWithXMLString(data)) return false;
    out.path = optional(xml, "path");
    out.arguments = splitList(optional(xml, "arguments"));
    out.successExitCodes = splitList(optional(xml, "successExitCodes"));
    out.installLocation = optional(xml, "installLocation");
    out.installLanguage = optional(xml, "installLanguage");
    out.platform = optional(xml, "platform");
    out.defaultInstallDir = optional(xml, "defaultInstallDir");
    return true;
}

ThirdPartyCommand expandThirdPartyCommand(const ThirdPartyRequest& request) {
    ThirdPartyCommand command;
    QVProperty properties;
    properties.setIgnoreCase(true);
    properties.setProperty("installLanguage", request.installLanguage);
    command.pathTokenFlag = request.platform.find("64") == std::string::npos;
    QVCommonUtils::LoadDeterminedProperties(properties, command.pathTokenFlag);
    if (!request.installLocation.empty()) {
        command.installDir = request.installLocation;
    } else {
        command.installDir = properties.expand(request.defaultInstallDir.empty() ? std::string("[TarvoProgramFiles]")
                                                                                  : request.defaultInstallDir);
    }
    properties.setProperty("installDir", command.installDir);
    for (const std::string& argument : request.arguments) command.arguments.push_back(properties.expand(argument));
    return command;
}

bool isThirdPartySuccess(const std::vector<std::string>& successExitCodes, unsigned long exitCode) {
    if (successExitCodes.empty()) return true;
    for (const std::string& code : successExitCodes) {
        if (code.empty() || code.find_first_not_of("0123456789") != std::string::npos) continue;
        errno = 0;
        const unsigned long value = std::strtoul(code.c_str(), nullptr, 10);
        if (errno == 0 && value == exitCode) return true;
    }
    return false;
}

std::string describeRequestData(const std::string& data) { return "<" + std::to_string(data.size()) + " bytes>"; }

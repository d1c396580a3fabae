#include "utils/QVDAXHelperUtils.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

#include "utils/LibraryLog.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

namespace QV {

namespace {

// Every line goes to the process-wide log function at DEBUG, with no module.
void flagLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void flagLog(const char* format, ...) {
    if (!ambrelUtilsLogMessageFnPtr) return;
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ambrelUtilsLogMessageFnPtr(20, "", "QVDAXHelperUtils", "", "", "%s", text);
}

}  // namespace

bool QVUtilGetFeatureDataIfEnabled(const std::string& responseXml, const std::string& featureId, std::string& data) {
    AMBRELUtils::XMLParser1 response;
    if (!response.initWithXMLString(responseXml)) return false;
    const std::string entry = "/feature-response/feature-entry[@id='" + featureId + "']";
    void* node = response.getNodeForXQuery(entry);
    if (!node) return false;
    std::map<std::string, std::string> attributes = response.getAttrsMapOfNode(node);
    auto state = attributes.find("state");
    const std::string stateText = state == attributes.end() ? std::string() : state->second;
    flagLog("State of feature flag %s is %s", featureId.c_str(), stateText.c_str());
    const bool enabled = stateText == "ENABLED" || stateText == "true";
    if (enabled) {
        std::string text;
        response.stringValueForXQuery(entry + "/data", text);
        data = text;
        flagLog("Feature flag data for %s is %s", featureId.c_str(), data.c_str());
    }
    return enabled;
}

bool QVUtilGetIsFeatureFlagEnabledForKorrCode(const std::string& responseXml, const std::string& korrCode,
                                              const std::string& featureId) {
    std::string data;
    if (!QVUtilGetFeatureDataIfEnabled(responseXml, featureId, data)) {
        flagLog("Feature %s is disabled", featureId.c_str());
        return false;
    }
    AMBRELUtils::XMLParser1 document;
    if (!document.initWithXMLString(data)) return false;
    std::string list;
    if (!document.stringValueForXQuery(std::string("//platforms/") + "mac", list)) list.clear();
    if (list == "ALL") {
        flagLog("Feature %s is enabled for ALL", featureId.c_str());
        return true;
    }
    if (!list.empty()) {
        for (const std::string& piece : StringUtils::SplitStrings(list, ",")) {
            if (piece == korrCode) {
                flagLog("Feature %s is enabled for KORRCode: %s", featureId.c_str(), korrCode.c_str());
                return true;
            }
        }
    }
    flagLog("Feature %s is disabled", featureId.c_str());
    return false;
}

int getPDMErrorCode(tarvo::PackageDownloadManager::PDMErrorStruct& error) {
    struct Mapping {
        int32_t type;
        int code;
        bool final;
    };
    static const Mapping kTable[] = {
        {0, 0, false},       {-3, 126, true},    {-4, 125, true},    {-8, 124, false},   {-10, 123, true},
        {-15, 122, true},    {-20, 121, true},   {-30, 120, true},   {-45, 119, false},  {-50, 118, false},
        {-60, 117, true},    {-190, 116, true},  {-220, 115, true},  {-230, 114, true},
    };
    for (const Mapping& m : kTable) {
        if (m.type == static_cast<int32_t>(error.errorType)) {
            if (m.final) error.isResumable = false;
            return m.code;
        }
    }
    error.isResumable = false;
    return 113;
}

}  // namespace QV

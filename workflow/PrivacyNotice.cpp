#include "workflow/PrivacyNotice.h"

#include "core/DeploymentSettings.h"
#include "utils/FileUtils.h"
#include "utils/XMLParser1.h"

namespace wfprivacy {

std::string preferencesFilePath() {
    using AMBRELUtils::FileUtils;
    std::string path;
    if (!FileUtils::GetDirectoryPath(FileUtils::kUserPreferences, path) || path.empty()) return "";
    FileUtils::AppendPath(path, "Tarvo");
    FileUtils::AppendPath(path, DeploymentSettings::privacyNoticeFileName());
    return path;
}

bool noticeShown(const std::string& fileText) {
    AMBRELUtils::XMLParser1 document;
    std::string value;
    return document.initWithXMLString(fileText) &&
           document.stringValueForXQuery("/prefs/property[@key='piiNoticeShown']", value) && value == "YES";
}

bool writePreferences(const std::string& path, const std::vector<std::pair<std::string, std::string>>& properties) {
    using AMBRELUtils::FileUtils;
    AMBRELUtils::XMLParser1 document;
    void* root = nullptr;
    if (!document.initWithXMLString("<prefs/>") || !document.getRootNode(root)) return false;
    for (const auto& property : properties) {
        void* node = nullptr;
        if (!document.addChildToNode("property", property.second, root, node) ||
            !document.addAttributeToNode(node, "key", property.first))
            return false;
    }
    std::string folder = path.substr(0, path.find_last_of('/'));
    if (folder.empty() || (!FileUtils::PathExists(folder) && !FileUtils::CreateDirectoryAtPathEx(folder))) return false;
    return document.writeXMLToFilePathInUTF8(path, false);
}

}  // namespace wfprivacy

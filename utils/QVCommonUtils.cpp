#include "utils/QVCommonUtils.h"

#include <cassert>

#include "lf/BuildKeys.h"
#include "utils/FileUtils.h"
#include "utils/FolderResolver.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;

namespace {

const char* const kOSDeterminedKeys[] = {
    "Common",       "ProgramFiles",       "SharedApplicationData", "SharedDocuments",  "Utilities",
    "StartMenu",    "StartMenuSubFolder", "FontsFolder",           "System32Folder",   "UserRoamingAppData",
    "UserHome",     "UserDocuments",      "UserLocalAppData",      "UserFavorites",    "UserPictures",
    "UserTemplates", "UserDesktop",       "SharedDesktop",         "Library",          "LibraryPreferences",
    "ScriptingAdditions", "UserPreferences", "UserCommon",
};

bool namesExistingPath(const std::string& text) { return FileUtils::PathExists(text); }

}  // namespace

bool QVCommonUtils::AddPropertyForPathToken(QVProperty& properties, const std::string& key, bool) {
    std::string existing;
    if (properties.getProperty(key, existing)) return true;
    FileSystemPath folder;
    if (FolderResolver::ExpandPathKey(key, folder)) {
        properties.setProperty(key, folder.AsNative());
        return true;
    }
    properties.setProperty(key, QVProperty::kErrorValue);
    return false;
}

bool QVCommonUtils::LoadOSDeterminedProperties(QVProperty& properties, bool flag) {
    for (const char* key : kOSDeterminedKeys) AddPropertyForPathToken(properties, key, flag);
    return true;
}

bool QVCommonUtils::LoadDeterminedProperties(QVProperty& properties, bool flag) {
    if (properties.getProperty("installLanguage").empty()) properties.setProperty("installLanguage", "en_US");
    LoadOSDeterminedProperties(properties, flag);
    for (const char* key : {"TarvoCommon", "TarvoProgramFiles", "_AMBRELHome"})
        AddPropertyForPathToken(properties, key, flag);
    return true;
}

void QVCommonUtils::getEsdAbsolutePath(std::string driverPath, std::string& path) {
    std::string absolute;
    if (!FileUtils::getAbsoluteFilePath(driverPath, absolute)) absolute = driverPath;
    FileUtils::GetParentDirectory(absolute);
    FileUtils::AppendPath(absolute, path);
    FileUtils::ConvertPathToOSPath(absolute);
    path = absolute;
}

void QVCommonUtils::modifyRelativePathsInDriverXML(std::string driverPath, std::string& xml, bool force) {
    AMBRELUtils::XMLParser1 document;
    if (!document.initWithXMLString(xml)) return;

    std::string esd;
    if (document.stringValueForXQuery("/DriverInfo/ProductInfo/EsdDirectory", esd) && !esd.empty() &&
        (!namesExistingPath(esd) || force)) {
        document.deleteNode(document.getNodeForXQuery("/DriverInfo/ProductInfo/EsdDirectory"));
        getEsdAbsolutePath(driverPath, esd);
        document.addChildToNode("EsdDirectory", esd, document.getNodeForXQuery("/DriverInfo/ProductInfo"));
    }

    int dependencies = 0;
    void* list = document.getNodeListForXQuery("/DriverInfo/ProductInfo/Dependencies/Dependency", dependencies);
    for (int d = 0; d < dependencies; ++d) {
        void* dependency = document.getNodeAtIndexFromNodeList(list, d);
        int count = 0;
        void* children = document.getChildrenNodeList(dependency, &count);
        // Taken once up front: the rewritten elements appended at the end are not visited again.
        struct Child {
            void* node;
            std::string text;
        };
        std::vector<Child> esdChildren;
        for (int c = 0; c < count; ++c) {
            void* child = document.getNodeAtIndexFromNodeList(children, c);
            std::string tag, text;
            if (!child || !document.getNodeTag(child, tag) || tag != "EsdDirectory") continue;
            document.getNodeValueAtIndexFromNodeList(children, c, text);
            esdChildren.push_back({child, text});
        }
        for (Child& child : esdChildren) {
            if (namesExistingPath(child.text) && !force) continue;
            getEsdAbsolutePath(driverPath, child.text);
            void* replacement = nullptr;
            if (!document.createNodeWithNameAndValue("EsdDirectory", child.text, replacement)) continue;
            document.deleteNode(child.node);
            document.addChildToNode(replacement, dependency);
        }
    }
    std::string rewritten;
    if (document.getXMLString(rewritten)) xml = rewritten;
}

bool QVCommonUtils::IsAllowListedUrl(const std::string& url, std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        assert(!prefix.empty() && "allow-list prefixes are origins followed by \"/\"");
        if (prefix.empty() || url.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

void QVCommonUtils::getPublicKey(std::string& key) { key = LF_BUILD_METADATA_PUBLIC_KEY; }

#include "workflow/PrivacyNotice.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/DeploymentSettings.h"
#include "platform/FdIO.h"
#include "utils/FileUtils.h"
#include "utils/SwitchToLoginUser.h"
#include "utils/XMLParser1.h"

namespace wfprivacy {

namespace {
// Far above the few properties the file holds.
const size_t kMaxPreferencesBytes = 1 << 20;
}  // namespace

std::string preferencesFilePath() {
    using AMBRELUtils::FileUtils;
    std::string path;
    if (!FileUtils::GetDirectoryPath(FileUtils::kUserPreferences, path) || path.empty()) return "";
    FileUtils::AppendPath(path, "Tarvo");
    FileUtils::AppendPath(path, DeploymentSettings::privacyNoticeFileName());
    return path;
}

bool readPreferences(const std::string& path, std::string& text) {
    // The file lies in the user's own folder: read and written as that user.
    AMBRELUtils::SwitchToLoginUser asUser;
    // Without waiting: a FIFO or device at the path must not hold the run.
    platform::OwnedFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return platform::ReadAll(fd.get(), text, kMaxPreferencesBytes);
}

bool noticeShown(const std::string& fileText) {
    AMBRELUtils::XMLParser1 document;
    std::string value;
    return document.initWithXMLString(fileText) &&
           document.stringValueForXQuery("/prefs/property[@key='piiNoticeShown']", value) && value == "YES";
}

bool writePreferences(const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& properties) {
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
    AMBRELUtils::SwitchToLoginUser asUser;
    std::string folder = path.substr(0, path.find_last_of('/'));
    if (folder.empty() || (!FileUtils::PathExists(folder) && !FileUtils::CreateDirectoryAtPathEx(folder)))
        return false;
    return document.writeXMLToFilePathInUTF8(path, false);
}

}  // namespace wfprivacy

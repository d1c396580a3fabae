#include "core/TempCopyRelaunch.h"

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "core/AppLog.h"
#include "core/ApplicationContext.h"
#include "core/ProxyCredentialHandoff.h"
#include "utils/FileUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/StringUtils.h"

using AMBRELUtils::FileUtils;

namespace {

const char* kClass = "ApplicationContext";

// The path lies below the folder; a path that merely contains its text
// ("/Volumes/Disk/tmpfiles/Install.app") does not.
bool isBelow(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// "--name=value" for every option, in the parser's (name) order. Proxy
// credentials go through a private file named by an option instead.
bool relaunchArguments(const AMBRELUtils::CommandLineParser& parser, std::vector<std::string>& arguments,
                       std::string& credentialsFolder) {
    std::map<std::string, std::string> options = parser.options();
    if (ProxyCredentialHandoff::hasCredentials(parser)) {
        if (!ProxyCredentialHandoff::write(parser, credentialsFolder)) {
            LF_APPLOG(40, kClass, "Failed to hand the proxy credentials to the temporary copy.");
            return false;
        }
        options.erase("proxyUserName");
        options.erase("proxyPassword");
        options[ProxyCredentialHandoff::kProxyCredentialsOption] = credentialsFolder;
    }
    for (const auto& option : options) arguments.push_back("--" + option.first + "=" + option.second);
    return true;
}

}  // namespace

namespace TempCopyRelaunch {

bool runSelfFromTemp(ApplicationContext& context) {
    const ApplicationMode mode = context.getMode();
    if (mode != kModeUninstall && mode != kModeUpdate) return false;

    std::string bundle, temp;
    FileUtils::GetDirectoryPath(FileUtils::kSelfApp, bundle);
    FileUtils::GetDirectoryPath(FileUtils::kTemp, temp);
    if (isBelow(bundle, temp) || isBelow(bundle, "/private" + temp)) {
        LF_APPLOG(30, kClass, "App already running from temp location");
        context.setRunningFromTempCopy(true);
        return false;
    }

    std::string guid, name;
    StringUtils::GUIDString(guid);
    FileUtils::GetFileNameFromPath(bundle, name);
    std::string folder = temp;
    FileUtils::AppendPath(folder, guid);
    std::string target = folder;
    FileUtils::AppendPath(target, name);
    // A fresh folder of our own, marked before anything is copied into it,
    // so that only this copy can ever be deleted as the temporary copy.
    const bool made = !bundle.empty() && !name.empty() && mkdir(folder.c_str(), 0700) == 0;
    if (!made || !markTempCopyFolder(folder) ||
        !FileUtils::CopyFileFromSourceToDestination(bundle, target, true, false, false)) {
        // A partial copy in a folder this run made is no use to anybody.
        if (made) FileUtils::DeleteDirectoryAtPath(folder, true);
        LF_APPLOG(40, kClass, "Failed to copy self to temp location.");
        return false;
    }

    std::string executable = target;
    FileUtils::AppendPath(executable, "Contents/MacOS/Install");
    std::vector<std::string> arguments;
    std::string credentialsFolder;
    bool started = relaunchArguments(context.parser(), arguments, credentialsFolder);
    if (started) {
        unsigned long error = 0, result = 0;
        int unused = 0;
        started = AMBRELUtils::ProcessUtils::LaunchProcess(executable, arguments, error, false, result, false, unused);
    }
    if (!started) {
        ProxyCredentialHandoff::discard(credentialsFolder);
        LF_APPLOG(40, kClass, "Failed to launch process from temp location.");
        return false;
    }
    LF_APPLOG(30, kClass, "Copied and launched self to run from temp location.");
    return true;
}

}  // namespace TempCopyRelaunch

#include <string>
#include <vector>

#include "core/AppLog.h"
#include "core/HelperToolCommunicator.h"
#include "core/MessageGateway.h"
#include "platform/Authorization.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

namespace {

const char* const kComponent = "MessageGatewayMac";

// Starts the installer elevated without the helper tool, with the rights
// already granted.
bool elevateAndLaunchProcessFallback(const platform::AuthorizationRef& authorization, const std::string& executable,
                                     const std::vector<std::string>& arguments) {
    LF_APPLOG(30, kComponent, "In elevateAndLaunchProcessFallback now");
    std::string why;
    int status = platform::AuthorizationExecuteWithPrivileges(authorization, executable, arguments, &why);
    if (status == 0) {
        LF_APPLOG(30, kComponent, "AuthorizationExecuteWithPrivileges succeeded.");
        return true;
    }
    // The reason names an argument's option at most, never its value.
    if (!why.empty()) LF_APPLOG(50, kComponent, "Elevated start refused: %s", why.c_str());
    LF_APPLOG(50, kComponent, "AuthorizationExecuteWithPrivileges failed with status: %d", status);
    return false;
}

}  // namespace

bool MessageGateway::elevateAndLaunchSelf(bool, const std::string& sourceFolder) {
    HelperToolCommunicator& communicator = HelperToolCommunicator::getInstance();
    platform::AuthorizationRef authorization;
    int status = communicator.getAuthorizationRef(authorization);
    if (status == platform::kAuthorizationCanceled) {
        LF_APPLOG(50, kComponent, "Authorization cancelled by user");
        return false;
    }
    if (status != 0) {
        LF_APPLOG(50, kComponent, "Unable to create authorization (%d)", status);
        return false;
    }

    std::string executable;
    getAppSelfPath(executable);
    AMBRELUtils::FileUtils::AppendPath(executable, "Contents");
    AMBRELUtils::FileUtils::AppendPath(executable, "MacOS");
    AMBRELUtils::FileUtils::AppendPath(executable, "Install");
    const std::vector<std::string> arguments{"--pipename=" + pipeName_};

    // The elevated helper trusts only pipes that already belong to us.
    if (!preparePipes()) return false;

    if (!communicator.blessHelper(authorization)) {
        LF_APPLOG(50, kComponent, "Failed to bless helper tool.");
        return elevateAndLaunchProcessFallback(authorization, executable, arguments);
    }

    std::vector<FileInfoStruct> files;
    std::vector<FolderInfoStruct> folders;
    if (!sourceFolder.empty()) {
        FileInfoStruct info = createFileInfoStructForResourceCopy(sourceFolder);
        LF_APPLOG(30, kComponent, "source %s", info.source.c_str());
        LF_APPLOG(30, kComponent, "destination %s", info.destination.c_str());
        files.push_back(info);
    }

    std::string reply;
    status = communicator.launchElevatedProcessViaHelperTool(executable, arguments, false, reply, files, folders);
    if (status != 4) {
        LF_APPLOG(50, kComponent, "Failure returned by launchElevatedProcessViaHelperTool. Status: %d", status);
        return elevateAndLaunchProcessFallback(authorization, executable, arguments);
    }

    AMBRELUtils::XMLParser1 xml;
    std::string result;
    if (!xml.initWithXMLString(reply) || !xml.stringValueForXQuery("/output/result", result)) {
        LF_APPLOG(50, kComponent, "Failed to initialize the XML returned by ZQHelperTool.");
        return elevateAndLaunchProcessFallback(authorization, executable, arguments);
    }
    result = StringUtils::ToLower(result);
    std::string code;
    if (result == "success" && xml.stringValueForXQuery("/output/retCode", code)) {
        LF_APPLOG(30, kComponent, "Launch process was successful with retCode %s", code.c_str());
        return true;
    }
    if (result == "fail" && xml.stringValueForXQuery("/output/errCode", code)) {
        LF_APPLOG(50, kComponent, "Launch process failed with errCode %s", code.c_str());
    } else {
        LF_APPLOG(50, kComponent, "Invalid XML returned from ZQHelperTool.");
    }
    return elevateAndLaunchProcessFallback(authorization, executable, arguments);
}

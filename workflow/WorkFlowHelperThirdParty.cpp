// The external-installer slot of the elevated helper: a product's own
// installer program, and the start of an installed external product.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/QVBSException.h"
#include "core/QVBSUtils.h"
#include "platform/FdIO.h"
#include "platform/OpenAsUser.h"
#include "platform/VerifiedCopy.h"
#include "platform/tools/QVIMFiles.h"
#include "utils/FileUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/QVBSUtils.h"
#include "workflow/HelperBundle.h"
#include "workflow/HelperRequests.h"
#include "workflow/WorkFlowHelper.h"

using AMBRELUtils::FileUtils;

namespace {

const char* const kClass = "WorkFlowHelper";

// A locale name as the installers take it ("en_US"): nothing a token or a
// path could hide in.
bool isPlainLocale(const std::string& text) {
    if (text.empty() || text.size() > 32 || !isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

[[noreturn]] void refuse(const char* why, const std::string& path) {
    LF_APPLOG(50, kClass, "Third party installer %s is not started: %s.", path.c_str(), why);
    throw QVBSException(1, "");
}

// The ThirdParty product of the bundle's signed suite description whose
// install command the request names: its program path (reached without
// links) and its very arguments and success codes. Throws code 1 otherwise.
SignedThirdParty signedInstaller(ConfigXml* config, const ThirdPartyRequest& fields, std::string& packageFolder) {
    SignedDescription description;
    std::string reason;
    if (!readSignedDescription(config, false, description, reason) &&
        !readSignedDescription(config, true, description, reason))
        refuse("the bundle has no signed description", fields.path);
    const std::string requested = plainAbsolutePath(fields.path);
    bool named = false;
    for (const SignedThirdParty& product : signedThirdPartyProducts(description)) {
        const std::string folder = packageFolderPath(description.folder, product.folder);
        if (requested.empty() || requested != folder + "/" + product.program) continue;
        named = true;
        if (fields.arguments != product.arguments || fields.successExitCodes != product.successExitCodes) continue;
        std::string error;
        platform::OwnedFd program(platform::OpenWithoutLinks(requested, O_RDONLY | O_NONBLOCK, error));
        struct stat st;
        if (program.get() < 0 || fstat(program.get(), &st) != 0 || !S_ISREG(st.st_mode))
            refuse("it is not reached without links", fields.path);
        packageFolder = folder;
        return product;
    }
    refuse(named ? "its arguments or success codes are not the signed ones"
                 : "no product of the signed description installs with it",
           fields.path);
}

// A private copy is run as the requester: its folders, root's alone, are
// opened for reading (never writing) to others.
void openForReading(const platform::VerifiedCopy& copy, const std::string& folder) {
    if (copy.stage() < 0) return;
    fchmod(copy.stage(), 0755);
    std::string error;
    const std::string holder = folder.substr(0, folder.rfind('/'));
    platform::OwnedFd outer(platform::OpenWithoutLinks(holder.substr(0, holder.rfind('/')), O_RDONLY | O_DIRECTORY, error));
    if (outer.get() >= 0) fchmod(outer.get(), 0755);
}

}  // namespace

void WorkFlowHelper::thirdPartyInstallProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    WorkFlowHelper* self = request->helper;
    self->thirdPartyDone_ = false;
    try {
        ThirdPartyRequest fields;
        if (!readThirdPartyRequest(request->data, fields)) {
            LF_APPLOG(50, kClass, "Failed to parse XML: %s.", describeRequestData(request->data).c_str());
            throw QVBSException(1, "");
        }
        std::string packageFolder;
        const SignedThirdParty product = signedInstaller(self->config_, fields, packageFolder);
        if (!fields.installLanguage.empty() && !isPlainLocale(fields.installLanguage))
            refuse("its install language is not a locale name", fields.path);
        // Only the signed command, with the helper's own substitutions.
        ThirdPartyRequest signedFields = fields;
        signedFields.arguments = product.arguments;
        signedFields.successExitCodes = product.successExitCodes;
        signedFields.platform = product.platform;
        signedFields.defaultInstallDir = product.defaultInstallDir;
        const ThirdPartyCommand command = expandThirdPartyCommand(signedFields);
        // A folder the request chose must be one the requester may write;
        // the installer then runs as that user.
        platform::UserIdentity who;
        const bool asRequester = !fields.installLocation.empty() && geteuid() == 0;
        if (!fields.installLocation.empty()) {
            if (!platform::RequestingIdentity(who)) refuse("the requesting user is unknown", fields.path);
            std::vector<std::string> created;
            qvim::FileError why;
            platform::OwnedFd location(qvim::OpenOrMakeFolderAsUser(fields.installLocation, who, created, why));
            if (location.get() < 0) {
                LF_APPLOG(50, kClass, "The install folder %s is not one the requesting user may write (%s).",
                          fields.installLocation.c_str(), why.path.c_str());
                throw QVBSException(1, "");
            }
        }
        platform::VerifiedCopy copy;
        std::string reason;
        const std::string folder = verifiedPackageFolder(packageFolder, copy, reason);
        if (folder.empty()) {
            LF_APPLOG(50, kClass, "The package of third party installer %s is refused: %s.", fields.path.c_str(),
                      reason.c_str());
            throw QVBSException(1, "");
        }
        if (asRequester) openForReading(copy, folder);
        const std::string program = folder + "/" + product.program;
        unsigned long error = 0;
        unsigned long exitCode = 0;
        int unused = 0;
        self->setThirdPartyProgram(program);
        const bool started =
            asRequester ? AMBRELUtils::ProcessUtils::LaunchProcessAsUser(program, command.arguments, who.uid, who.gid,
                                                                         who.groups, error, true, exitCode)
                        : AMBRELUtils::ProcessUtils::LaunchProcess(program, command.arguments, error, true, exitCode,
                                                                   false, unused);
        if (!started) {
            LF_APPLOG(50, kClass, "Failed to execute third party installer %s with return code %lu",
                      fields.path.c_str(), error);
            throw QVBSException(static_cast<int>(error), "");
        }
        if (!isThirdPartySuccess(product.successExitCodes, exitCode)) {
            LF_APPLOG(50, kClass, "Third party installer %s failed with exit code %lu", fields.path.c_str(),
                      exitCode);
            throw QVBSException(static_cast<int>(exitCode), "");
        }
        self->sendPeer("thirdPartyInstallComplete");
    } catch (const QVBSException& e) {
        self->sendError("thirdPartyInstallError", e.getCode());
    } catch (...) {
        self->sendError("thirdPartyInstallError", 1);
    }
    self->setThirdPartyProgram("");
    self->thirdPartyDone_ = true;
}

void WorkFlowHelper::thirdPartyLaunchProc(void* argument) {
    std::unique_ptr<Request> request(static_cast<Request*>(argument));
    WorkFlowHelper* self = request->helper;
    self->thirdPartyDone_ = false;
    ThirdPartyRequest fields;
    unsigned long error = 0;
    unsigned long result = 0;
    if (!readThirdPartyRequest(request->data, fields)) {
        LF_APPLOG(50, kClass, "Failed to parse XML: %s.", describeRequestData(request->data).c_str());
        self->sendError("thirdPartyLaunchError", 1);
    } else if (!AMBRELUtils::ProcessUtils::LaunchProcessDeElevated(fields.path, fields.arguments, error, false,
                                                                   result, false)) {
        LF_APPLOG(50, kClass, "Failed to launch third party product %s with return code %lu", fields.path.c_str(),
                  error);
        self->sendError("thirdPartyLaunchError", 1);
    } else {
        self->sendPeer("thirdPartyLaunchComplete");
    }
    self->thirdPartyDone_ = true;
}

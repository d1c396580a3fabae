// The external-installer slot of the elevated helper: a product's own
// installer program, and the start of an installed external product.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/QVBSException.h"
#include "core/QVBSUtils.h"
#include "platform/FdIO.h"
#include "platform/tools/QVIMFiles.h"
#include "utils/FileUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/QVBSUtils.h"
#include "workflow/HelperRequests.h"
#include "workflow/WorkFlowHelper.h"

using AMBRELUtils::FileUtils;

namespace {

const char* const kClass = "WorkFlowHelper";

std::string realPathOf(const std::string& path) {
    char resolved[PATH_MAX];
    return !path.empty() && realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool isBelow(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// A copy of an external installer's package folder that only root can
// reach, removed when the holder goes.
class PrivateCopy {
public:
    PrivateCopy() = default;
    ~PrivateCopy() { remove(); }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    // Copies the folder (no link followed, none written through) into a new
    // mkdtemp folder (0700); false with the reason logged.
    bool make(const std::string& packageFolder) {
        std::string temp;
        FileUtils::GetDirectoryPath(FileUtils::kTemp, temp);
        std::string pattern = temp + "/lfexternal.XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            LF_APPLOG(50, kClass, "Failed to make a private folder for the third party installer.");
            return false;
        }
        folder_ = pattern;
        qvim::FileError why;
        platform::OwnedFd source(qvim::OpenFolder(packageFolder, why));
        destination_.reset(new platform::OwnedFd(qvim::OpenFolder(folder_, why)));
        std::vector<qvim::Entry> entries;
        std::atomic<bool> never{false};
        if (source.get() < 0 || destination_->get() < 0 || !qvim::ListTree(source.get(), entries, why) ||
            !qvim::CopyTree(source.get(), destination_->get(), entries, made_, nullptr, never, 0, why)) {
            LF_APPLOG(50, kClass, "Failed to copy the third party installer's folder (%s, error %d).",
                      why.path.c_str(), why.error);
            return false;
        }
        return true;
    }
    const std::string& folder() const { return folder_; }

private:
    void remove() {
        if (folder_.empty()) return;
        qvim::FileError why;
        if (destination_ && destination_->get() >= 0) qvim::RemoveMade(destination_->get(), made_, why);
        destination_.reset();
        if (rmdir(folder_.c_str()) != 0)
            LF_APPLOG(40, kClass, "Failed to remove the private copy %s.", folder_.c_str());
        folder_.clear();
    }

    std::string folder_;
    std::unique_ptr<platform::OwnedFd> destination_;
    qvim::Made made_;
};

// The folder of the bundle's products: below the bundle the run came from
// (the box copy's source folder), else the running bundle's folder.
std::string bundleProductsFolder(ConfigXml* config) {
    std::string bundle = config ? config->getValueForKey("esdSourcePath") : std::string();
    if (bundle.empty()) getAppSelfDirectory(bundle);
    return realPathOf(bundle.empty() ? std::string() : bundle + "/products");
}

// The program that may run: the real path of the requested one, inside the
// folder of the bundle's products and code-signed. As root, a program that
// its user could change between the check and the start is checked and run
// from a private copy of its folder. Throws code 1 when it may not run.
std::string checkedProgram(const std::string& path, const std::string& products, PrivateCopy& copy) {
    const std::string resolved = realPathOf(path);
    if (resolved.empty() || !isBelow(resolved, products)) {
        LF_APPLOG(50, kClass, "Third party installer %s is not inside the bundle's products; not started.",
                  path.c_str());
        throw QVBSException(1, "");
    }
    std::string program = resolved;
    if (geteuid() == 0 && !onlyRootCanChange(resolved)) {
        const std::string package = resolved.substr(0, resolved.rfind('/'));
        if (!copy.make(package)) throw QVBSException(1, "");
        program = copy.folder() + resolved.substr(package.size());
    }
    if (!checkBinaryCodeSign(program)) {
        LF_APPLOG(50, kClass, "Third party installer %s is not code-signed; not started.", path.c_str());
        throw QVBSException(1, "");
    }
    return program;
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
        const ThirdPartyCommand command = expandThirdPartyCommand(fields);
        PrivateCopy copy;
        const std::string program = checkedProgram(fields.path, bundleProductsFolder(self->config_), copy);
        unsigned long error = 0;
        unsigned long exitCode = 0;
        int unused = 0;
        self->setThirdPartyProgram(program);
        if (!AMBRELUtils::ProcessUtils::LaunchProcess(program, command.arguments, error, true, exitCode, false,
                                                      unused)) {
            LF_APPLOG(50, kClass, "Failed to execute third party installer %s with return code %lu",
                      fields.path.c_str(), error);
            throw QVBSException(static_cast<int>(error), "");
        }
        if (!isThirdPartySuccess(fields.successExitCodes, exitCode)) {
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

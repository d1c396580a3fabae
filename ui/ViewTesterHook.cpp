#include "ui/ViewTesterHook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "platform/FdIO.h"
#include "ui/host/HtmlView.h"
#include "utils/FileUtils.h"

using AMBRELUtils::UIUtils::HtmlView;

namespace {

const char* const kComponent = "ViewMediatorUI";
const char* const kLibraryName = "HTMLViewTester.dylib";

// Code loaded into the installer from a machine-wide folder: only what root
// or this process's own user owns and nobody else may change.
bool trusted(const struct stat& st) {
    return (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

void ViewTesterHook::load(const ConfigXml* config) {
    std::string folder;
    if (!AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kTarvoCommon, folder)) return;
    loadFrom(folder, config);
}

void ViewTesterHook::loadFrom(const std::string& folder, const ConfigXml* config) {
    if (viewTesterLibrary.isLoaded()) return;
    const std::string path = folder + "/" + kLibraryName;
    struct stat seen {};
    if (lstat(path.c_str(), &seen) != 0) return;  // no library: nothing to do

    // The file and its folder are checked on the descriptors that are then
    // loaded, so nothing can be swapped in between.
    struct stat parent {};
    std::string refusal;
    auto check = [&](const struct stat& st, bool last) {
        if (!last) {
            parent = st;
            return true;
        }
        if (!S_ISDIR(parent.st_mode) || !trusted(parent)) {
            refusal = "its folder is writable by others or owned by another user";
        } else if (!S_ISREG(st.st_mode) || !trusted(st)) {
            refusal = "the file is writable by others, owned by another user or not a plain file";
        }
        return refusal.empty();
    };
    std::string error;
    platform::OwnedFd fd(platform::OpenWithoutLinks(path, O_RDONLY, error, check));
    if (fd.get() < 0) {
        LF_APPLOG(40, kComponent, "Not loading %s: %s", path.c_str(), refusal.empty() ? error.c_str() : refusal.c_str());
        return;
    }
    // Loaded from the descriptor checked; the library keeps it open.
    const auto loaded = viewTesterLibrary.loadLibraryFromDescriptor(fd.release());
    if (loaded == AMBRELUtils::NativeLibrary::DescriptorLoad::kNotThatFile)
        LF_APPLOG(50, kComponent, "Refusing to load %s: not the file that was checked.", path.c_str());
    if (loaded != AMBRELUtils::NativeLibrary::DescriptorLoad::kLoaded) return;
    LF_APPLOG(10, kComponent, "Successfully loaded HTMLViewTester.");
    registerHtmlViewFn = reinterpret_cast<RegisterHtmlViewFn>(viewTesterLibrary.getMethodHandle("registerHTMLView"));
    auto initialize = reinterpret_cast<InitializeTesterFn>(viewTesterLibrary.getMethodHandle("initializeTester"));
    if (initialize) {
        CmdLineArgs args = config ? config->getCmdLineArguments() : CmdLineArgs{};
        initialize(args.count, args.args);
    }
}

void ViewTesterHook::registerView(const char* name, HtmlView* view) {
    if (registerHtmlViewFn) registerHtmlViewFn(name, view);
}

// The facade's automation operations, for the library: plain C entries so
// that it needs none of the installer's classes.
extern "C" {

// The script's text value in out (malloc'd, the caller frees it); 0 on failure.
__attribute__((visibility("default"))) int lfViewTesterExecuteScript(void* view, const char* script, int index,
                                                                     char** out) {
    if (!view || !script || !out) return 0;
    std::map<std::string, std::string> dictionary{{"script", script}, {"index", std::to_string(index)}};
    if (!static_cast<HtmlView*>(view)->executeScript(dictionary)) return 0;
    *out = strdup(dictionary["retVal"].c_str());
    return *out != nullptr;
}

__attribute__((visibility("default"))) int lfViewTesterSnapshot(void* view, const char* pngPath) {
    if (!view || !pngPath) return 0;
    return static_cast<HtmlView*>(view)->snapshot(pngPath) ? 1 : 0;
}
}

#include "ui/chooser/FolderChooser.h"

#include <glib.h>
#include <sys/stat.h>

#include "core/AppLog.h"
#include "platform/PlatformSettings.h"
#include "ui/MainThread.h"
#include "utils/FileUtils.h"

namespace AMBRELUtils {
namespace UIUtils {

namespace {

const char* const kComponent = "FolderChooser";

// Network file systems a product must not be installed on. The mounted-from
// name says nothing here: tmpfs, overlay and container roots have names
// without a leading "/" too.
bool isNetworkFileSystem(const std::string& type) {
    static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3",       "smbfs", "afpfs",
                                           "afs", "9p",   "ceph", "fuse.sshfs", "davfs"};
    for (const char* name : kNetwork)
        if (type == name) return true;
    return false;
}

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}
std::string& selectText() {
    static std::string* text = new std::string;
    return *text;
}
FolderDialog& dialogSeam() {
    static FolderDialog* dialog = new FolderDialog;
    return *dialog;
}

void setSelectString(const std::string& title) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    selectText() = title;
}

bool runDialog(const std::string& title, const std::string& start, std::string& chosen) {
    FolderDialog dialog;
    {
        std::lock_guard<std::mutex> lock(settingsMutex());
        dialog = dialogSeam();
    }
    auto filter = [](const std::string& path) {
        return ZQMOpenPanelDelegate::sharedDelegate().shouldShowFilename(path);
    };
    return dialog ? dialog(title, start, filter, chosen) : runFolderDialog(title, start, filter, chosen);
}

std::string nfc(const std::string& path) {
    gchar* normal = g_utf8_normalize(path.c_str(), static_cast<gssize>(path.size()), G_NORMALIZE_NFC);
    if (!normal) return path;  // not UTF-8: shown as it is
    std::string out = normal;
    g_free(normal);
    return out;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ZQMOpenPanelDelegate& ZQMOpenPanelDelegate::sharedDelegate() {
    static ZQMOpenPanelDelegate* delegate = new ZQMOpenPanelDelegate;
    return *delegate;
}

void ZQMOpenPanelDelegate::setFacts(VolumeFacts* facts) {
    std::lock_guard<std::mutex> lock(mutex_);
    facts_ = facts;
}

VolumeFacts& ZQMOpenPanelDelegate::facts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return facts_ ? *facts_ : VolumeFacts::system();
}

bool ZQMOpenPanelDelegate::restrictFileOrPackage(const std::string& path) {
    VolumeFacts& f = facts();
    return !path.empty() && f.isFolder(path) && !f.isPackage(path);
}

bool ZQMOpenPanelDelegate::isInstallableFile(const std::string& path, std::string& errorNumber) {
    auto refuse = [&errorNumber](const char* number) {
        errorNumber = number;
        return false;
    };
    VolumeFacts& f = facts();
    if (path.empty() || !f.isFolder(path) || f.isPackage(path)) return refuse("7");

    std::string type;
    if (f.fileSystemType(path, type) && isNetworkFileSystem(type)) return refuse("4");

    bool removable = false, writable = false, unmountable = false;
    if (!f.volumeInfo(path, removable, writable, unmountable) || removable || !writable || unmountable) {
        // Such a volume is acceptable only inside the user's home folder.
        const std::string home = f.homeFolder();
        if (home.empty() || path.compare(0, home.size(), home) != 0) return refuse("3");
    }

    bool locked = false;
    if (!f.isLocked(path, locked)) return refuse("7");
    if (locked) return refuse("6");
    bool readOnly = false;
    if (!f.isReadOnly(path, readOnly)) return refuse("7");
    if (readOnly) return refuse("6");
    bool sensitive = false;
    if (!f.isCaseSensitive(path, sensitive)) return refuse("7");
    if (sensitive) return refuse("5");

    std::string point;
    if (f.mountPoint(path, point) && point == path) return refuse("1");
    return true;
}

void BrowseObject::browseCall(const std::string& startPath) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        succeeded_ = true;
        outErrNumStr_ = "0";
        outDisplayPath_ = outInstallPath_ = startPath;
    }
    std::string chosen;
    if (!runDialog(selectString(), chooserStartFolder(startPath), chosen) || chosen.empty()) return;
    std::string number = "0";
    const bool installable = checkIfFolderInstallable(chosen, number);
    std::lock_guard<std::mutex> lock(mutex_);
    outInstallPath_ = chosen;
    outDisplayPath_ = nfc(chosen);
    outErrNumStr_ = number;
    succeeded_ = installable;
}

bool BrowseObject::succeeded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return succeeded_;
}
std::string BrowseObject::outDisplayPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outDisplayPath_;
}
std::string BrowseObject::outErrNumStr() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outErrNumStr_;
}
std::string BrowseObject::outInstallPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outInstallPath_;
}

std::string selectString() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    return selectText();
}

void setFolderDialog(FolderDialog dialog) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    dialogSeam() = std::move(dialog);
}

std::string chooserStartFolder(const std::string& startPath) {
    if (isFolder(startPath)) return startPath;
    std::string applications;
    if (FileUtils::GetDirectoryPath(FileUtils::kApplications, applications) && isFolder(applications))
        return applications;
    return platform::PlatformSettings::get().consoleHome();
}

bool getSelectedFolder(std::string& path, std::string& errorNumber, const std::string& title, void*) {
    BrowseObject browse;
    setSelectString(title);
    const std::string start = path;
    if (!MainThread::runSync([&browse, &start] { browse.browseCall(start); })) {
        // The chooser never opened: the path stands, nothing was refused.
        LF_APPLOG(50, kComponent, "The folder chooser could not be opened on the main thread.");
        errorNumber = "0";
        return true;
    }
    path = browse.outInstallPath();
    errorNumber = browse.outErrNumStr();
    return browse.succeeded();
}

bool checkIfFolderInstallable(const std::string& path, std::string& errorNumber) {
    if (path.empty()) return true;
    return ZQMOpenPanelDelegate::sharedDelegate().isInstallableFile(path, errorNumber);
}

bool getVolumeMountPoint(const std::string& path, std::string& mountPoint) {
    return FileUtils::GetVolumePath(path, mountPoint);
}

bool isVolumeRootPath(const std::string& path) { return FileUtils::IsVolumeRoot(path); }

}  // namespace UIUtils
}  // namespace AMBRELUtils

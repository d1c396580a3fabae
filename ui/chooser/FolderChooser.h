#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace AMBRELUtils {
namespace UIUtils {

// What the installability test asks of the file system about one path. Each
// question answers false when the fact cannot be read.
class VolumeFacts {
public:
    virtual ~VolumeFacts() = default;
    // Exists and is a folder (links followed).
    virtual bool isFolder(const std::string& path) = 0;
    // Shown as one item: a bundle or a folder with Contents/Info.plist.
    virtual bool isPackage(const std::string& path) = 0;
    // Type name of the file system holding path ("ext4", "nfs4" ...).
    virtual bool fileSystemType(const std::string& path, std::string& type) = 0;
    virtual bool volumeInfo(const std::string& path, bool& removable, bool& writable, bool& unmountable) = 0;
    virtual std::string homeFolder() = 0;
    virtual bool isLocked(const std::string& path, bool& locked) = 0;
    virtual bool isReadOnly(const std::string& path, bool& readOnly) = 0;
    virtual bool isCaseSensitive(const std::string& path, bool& sensitive) = 0;
    // Mount point of the volume holding path (see getVolumeMountPoint).
    virtual bool mountPoint(const std::string& path, std::string& point) = 0;

    // The facts of this machine.
    static VolumeFacts& system();
};

// The chooser's filter and the installability test.
class ZQMOpenPanelDelegate {
public:
    static ZQMOpenPanelDelegate& sharedDelegate();

    // Only plain folders: existing, a folder, not a package.
    bool restrictFileOrPackage(const std::string& path);
    bool shouldShowFilename(const std::string& path) { return restrictFileOrPackage(path); }
    bool isValidFilename(const std::string& path) { return restrictFileOrPackage(path); }
    // The first refused check sets errorNumber ("1", "3" to "7") and answers
    // false; a folder that passes leaves errorNumber as it was.
    bool isInstallableFile(const std::string& path, std::string& errorNumber);

    // Tests put fakes in; null restores the system's facts.
    void setFacts(VolumeFacts* facts);

private:
    ZQMOpenPanelDelegate() = default;
    VolumeFacts& facts();

    std::mutex mutex_;
    VolumeFacts* facts_ = nullptr;
};

// One run of the chooser, on the main thread.
class BrowseObject {
public:
    void browseCall(const std::string& startPath);

    bool succeeded() const;
    std::string outDisplayPath() const;
    std::string outErrNumStr() const;
    std::string outInstallPath() const;

private:
    mutable std::mutex mutex_;
    bool succeeded_ = false;
    std::string outDisplayPath_;
    std::string outErrNumStr_;
    std::string outInstallPath_;
};

// The chooser's title and accept label.
std::string selectString();

// A modal folder chooser: true with the chosen folder when the user accepts,
// false when cancelled. Runs on the main thread. The filter says which
// folders are shown.
using FolderDialog = std::function<bool(const std::string& title, const std::string& startFolder,
                                        const std::function<bool(const std::string&)>& filter, std::string& chosen)>;
// The GTK dialog.
bool runFolderDialog(const std::string& title, const std::string& startFolder,
                     const std::function<bool(const std::string&)>& filter, std::string& chosen);
// Replaces the dialog (tests preset answers); an empty one restores the GTK dialog.
void setFolderDialog(FolderDialog dialog);

// The folder the chooser opens at for a start path: the path when it is a
// folder, else the applications folder, else the console user's home.
std::string chooserStartFolder(const std::string& startPath);

// Runs the chooser at path on the main thread and waits (inline on the main
// thread). path becomes the chosen (or, when cancelled, the start) path and
// errorNumber the refusal number ("0" when none); false for a refused folder.
bool getSelectedFolder(std::string& path, std::string& errorNumber, const std::string& title, void* window);
// True for an empty path, errorNumber untouched; else the installability test.
bool checkIfFolderInstallable(const std::string& path, std::string& errorNumber);

// Mount point of the volume holding path, walking up past missing parts;
// false for an empty or relative path.
bool getVolumeMountPoint(const std::string& path, std::string& mountPoint);
// Whether path is itself its volume's mount point; false when unknown.
bool isVolumeRootPath(const std::string& path);

}  // namespace UIUtils
}  // namespace AMBRELUtils

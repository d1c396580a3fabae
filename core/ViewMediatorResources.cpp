// The view's resources: the private copy of the bundle's HTML interface, the
// product's icons and carousel beside it, and the products' shared folders
// that later uninstall and update runs read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/AppLog.h"
#include "core/ESDMetaData.h"
#include "core/QVBSException.h"
#include "core/SharedProductFolder.h"
#include "core/ViewMediatorBase.h"
#include "platform/FdIO.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/StringUtils.h"
#include "utils/zip/UnzipHandler.h"

using AMBRELUtils::FileUtils;

namespace {

const char* const kComponent = "ViewMediatorBase";

bool defaultBundleFolder(std::string& path) { return FileUtils::GetDirectoryPath(FileUtils::kSelfApp, path); }

bool defaultMakeTempFolder(const std::string& path) {
    // chmod as well: the umask must not widen or narrow the owner's rights.
    return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0700) == 0;
}

UiResourceSteps defaultSteps() {
    return UiResourceSteps{&defaultBundleFolder, &getAppSelfDirectory, &defaultMakeTempFolder,
                           &ViewMediatorBase::setPermissionsOnXRF};
}

std::mutex tempMutex;
std::string tempLocation;  // guarded by tempMutex

std::string join(std::string path, std::initializer_list<std::string> parts) {
    for (const std::string& part : parts) FileUtils::AppendPath(path, part);
    return path;
}

// A real folder: a link to one is not taken for the product's folder.
bool isRealFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) { return !path.empty() && FileUtils::PathExists(path); }

void copyFolderLogged(const std::string& from, const std::string& to) {
    if (!FileUtils::utilCopySrcFolderToDstFolder(from, to))
        LF_APPLOG(30, kComponent, "Failed to copy %s to %s", from.c_str(), to.c_str());
}

// Unpacks archive into destination, keeping its folders; the handler
// refuses entries and links that leave the destination.
bool unpack(const std::string& archive, const std::string& destination) {
    UnzipHandler handler;
    return handler.unzip(archive.c_str(), destination.c_str(), false, UnzipHandler::kEntryMode);
}

// A relative icon path split into its folder part and its name; a path that
// climbs out with ".." gives no parts.
void splitIconPath(const std::string& path, std::string& folder, std::string& name) {
    folder.clear();
    name.clear();
    const std::string wrapped = "/" + path + "/";
    if (path.empty() || wrapped.find("/../") != std::string::npos) return;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        name = path;
    } else {
        folder = path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Mode of one item, set through its own descriptor; only the process's own
// items are changed, so a file another user put (or linked) there is never
// opened to everyone on their behalf.
bool setOwnMode(int fd, mode_t mode) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) return false;
    return (st.st_mode & 07777) == mode || fchmod(fd, mode) == 0;
}

// Product folders 0755 and their files 0644 below the open folder; links
// and other special files are skipped.
bool setTreeModes(int folderFd) {
    const int listFd = dup(folderFd);
    if (listFd < 0) return false;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            platform::OwnedFd child(openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0 || !setOwnMode(child.get(), 0755)) ok = false;
            if (child.get() >= 0 && !setTreeModes(child.get())) ok = false;
        } else if (S_ISREG(st.st_mode)) {
            platform::OwnedFd file(
                openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (file.get() < 0 || !setOwnMode(file.get(), 0644)) ok = false;
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

UiResourceSteps& uiResourceSteps() {
    static UiResourceSteps steps = defaultSteps();
    return steps;
}

void resetUiResourceSteps() { uiResourceSteps() = defaultSteps(); }

std::string ViewMediatorBase::getTempLocation() {
    std::lock_guard<std::mutex> lock(tempMutex);
    if (!tempLocation.empty()) return tempLocation;
    std::string folder, uuid;
    if (!FileUtils::GetDirectoryPath(FileUtils::kTemp, folder) || !StringUtils::GUIDString(uuid) ||
        !FileUtils::AppendPath(folder, uuid) || !uiResourceSteps().makeTempFolder(folder)) {
        LF_APPLOG(40, kComponent, "Failed to create resources directory in temp.");
        throw std::runtime_error("Failed to create resources directory in temp.");
    }
    tempLocation = folder;
    LF_APPLOG(20, kComponent, "Private resources folder: %s", folder.c_str());
    return tempLocation;
}

bool ViewMediatorBase::deleteTempLocation() {
    std::lock_guard<std::mutex> lock(tempMutex);
    if (tempLocation.empty()) return true;
    const bool ok = !exists(tempLocation) || FileUtils::DeleteDirectoryAtPath(tempLocation, true);
    tempLocation.clear();
    return ok;
}

void ViewMediatorBase::extractHtmlResources() {
    const std::string temp = getTempLocation();
    std::string bundle;
    if (uiResourceSteps().bundleFolder(bundle) && !bundle.empty())
        FileUtils::utilCopySrcFolderToDstFolder(join(bundle, {"Contents", "Resources"}), temp);
    // The copy gives the folder the bundle folder's mode; the pages must stay private.
    chmod(temp.c_str(), 0700);
    if (applicationMode != kModeKOVProductInstall) return;
    const std::string preserve = join(temp, {"preserve"});
    FileUtils::CreateDirectoryAtPathEx(preserve);
    for (const char* name : {"appIcon.png", "appIcon2x.png"})
        FileUtils::CopyFileFromSourceToDestination(join(temp, {"images", name}), join(preserve, {name}), false);
}

std::string ViewMediatorBase::getSharedResourcesFolderPath(const std::string& version, bool withPlatform) const {
    return sharedProductFolderPath(metaData ? metaData->getCurrentProduct() : nullptr, version, withPlatform,
                                   kComponent);
}

bool ViewMediatorBase::copyIcon(const std::string& sourceFolder, const std::string& targetFolder,
                                const std::string& sourceName, const std::string& targetName) const {
    const std::string source = join(sourceFolder, {sourceName});
    const std::string target = join(targetFolder, {targetName});
    // An unknown folder or name would leave a relative path: never copied.
    const bool ok = !sourceFolder.empty() && !targetFolder.empty() && !sourceName.empty() && !targetName.empty() &&
                    FileUtils::CopyFileFromSourceToDestination(source, target, true);
    if (ok) {
        LF_APPLOG(10, kComponent, "Copied %s to %s", source.c_str(), target.c_str());
    } else {
        LF_APPLOG(30, kComponent, "Failed to copy %s to %s", source.c_str(), target.c_str());
    }
    return ok;
}

void ViewMediatorBase::copyAndMapCarouselContent(const std::string& carouselFolder) {
    const std::string target = join(getTempLocation(), {"carousel"});
    FileUtils::CreateDirectoryAtPathEx(target);
    const std::string entry = join(carouselFolder, {"index.html"});
    if (carouselFolder.empty() || !exists(entry)) {
        LF_APPLOG(30, kComponent, "Carousel path %s doesn't exist", carouselFolder.c_str());
        return;
    }
    if (!FileUtils::utilCopySrcFolderToDstFolder(carouselFolder, target)) {
        LF_APPLOG(30, kComponent, "Failed to copy %s to %s", carouselFolder.c_str(), target.c_str());
        return;
    }
    resourcePathMap["carouselHtml"] = entry;
}

void ViewMediatorBase::copyProductSpecificResources() {
    if (applicationMode == kModeNimboPackageDownload || applicationMode == kModeHelper) return;
    const SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
    std::string shared;
    if (applicationMode != kModeSuiteInstall && applicationMode != kModeKOVSuiteInstall) {
        shared = getSharedResourcesFolderPath(product ? product->baseVersion : std::string(), false);
        if (shared.empty()) LF_APPLOG(40, kComponent, "The shared product folder is unknown; its steps are skipped.");
    }
    const std::string images = join(getTempLocation(), {"images"});
    switch (applicationMode) {
        case kModeProductInstall:
            copyInstallerResources(shared, images);
            break;
        case kModeUninstall:
        case kModeUpdate:
            copyUpdateResources(shared, images);
            break;
        case kModeSuiteInstall:
            copySuiteProductResources();
            break;
        case kModeKOVProductInstall:
            copyKOVProductResources(shared);
            break;
        case kModeKOVSuiteInstall:
            copySuiteKOVProductResources();
            break;
        default:
            break;
    }
}

void ViewMediatorBase::copyInstallerResources(const std::string& shared, const std::string& images) {
    std::string installer;
    if (!uiResourceSteps().installerFolder(installer) || installer.empty()) {
        LF_APPLOG(40, kComponent, "Failed to get current application directory path.");
        return;
    }
    const std::string icons = join(installer, {"resources", "content", "images"});
    const std::string carousel = join(installer, {"resources", "carousel"});
    if (!shared.empty()) {
        copyIcon(icons, shared, "appIcon.png", "appIcon.png");
        copyIcon(icons, shared, "appIcon2x.png", "appIcon2x.png");
    }
    copyIcon(icons, images, "appIcon.png", "productIcon.png");
    copyIcon(icons, images, "appIcon2x.png", "productIcon2x.png");
    copyIcon(icons, images, "appIcon.png", "appIcon.png");
    copyIcon(icons, images, "appIcon2x.png", "appIcon2x.png");
    if (!shared.empty()) {
        // An earlier install of the same product and base version keeps its configuration.
        const std::string source = join(installer, {"resources", "config.xml"});
        const std::string target = join(shared, {"config.xml"});
        if (!FileUtils::CopyFileFromSourceToDestination(source, target, false))
            LF_APPLOG(30, kComponent, "Failed to copy %s to %s", source.c_str(), target.c_str());
    }
    copyAndMapCarouselContent(carousel);
    if (!shared.empty()) {
        const std::string sharedCarousel = join(shared, {"carousel"});
        FileUtils::CreateDirectoryAtPathEx(sharedCarousel);
        copyFolderLogged(carousel, sharedCarousel);
    }
}

void ViewMediatorBase::copyUpdateResources(const std::string& shared, const std::string& images) {
    const SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
    LF_APPLOG(30, kComponent, "Base Version %s", product ? product->baseVersion.c_str() : "");
    if (shared.empty()) return;
    if (!exists(shared)) {
        // Folders of older namings move to the current one.
        const std::string older[] = {getSharedResourcesFolderPath(product->baseVersion, true),
                                     getSharedResourcesFolderPath(product->verrinVersion, false),
                                     getSharedResourcesFolderPath(product->verrinVersion, true)};
        for (const std::string& folder : older) {
            if (!isRealFolder(folder)) continue;
            if (FileUtils::utilCopySrcFolderToDstFolder(folder, shared)) {
                FileUtils::DeleteDirectoryAtPath(folder, true);
            } else {
                LF_APPLOG(30, kComponent, "Failed to copy %s to %s", folder.c_str(), shared.c_str());
            }
            break;
        }
    }
    copyIcon(shared, images, "appIcon.png", "appIcon.png");
    if (!copyIcon(shared, images, "appIcon2x.png", "appIcon2x.png"))
        copyIcon(shared, images, "appIcon.png", "appIcon2x.png");
    copyAndMapCarouselContent(join(shared, {"carousel"}));
}

void ViewMediatorBase::copyKOVProductResources(const std::string& shared) {
    const std::string temp = getTempLocation();
    const std::string archive = join(temp, {"carousel.zip"});
    if (exists(archive)) unpack(archive, join(temp, {"carousel"}));
    const std::string preserve = join(temp, {"preserve"});
    const std::string entry = join(temp, {"carousel", "index.html"});
    if (exists(entry)) resourcePathMap["carouselHtml"] = entry;
    // One name for the configuration in a shared product folder: "config.xml".
    const std::string source = join(temp, {"Config.xml"});
    const std::string target = join(preserve, {"config.xml"});
    if (!FileUtils::CopyFileFromSourceToDestination(source, target, false))
        LF_APPLOG(30, kComponent, "Failed to copy %s to %s", source.c_str(), target.c_str());
    copyFolderLogged(join(temp, {"carousel"}), join(preserve, {"carousel"}));
    if (shared.empty()) return;
    FileUtils::CreateDirectoryAtPathEx(join(shared, {"carousel"}));
    copyFolderLogged(preserve, shared);
}

namespace {

const char* const kIconSizes[] = {"Size20x19", "Size32x32", "Size44x42", "Size64x64", "Size88x84", "Size176x168"};

}  // namespace

void ViewMediatorBase::copySuiteIcons(const std::string& iconsFrom, bool allSizesToTemp) {
    if (sharedIconsFolderPath().empty()) {
        LF_APPLOG(40, kComponent, "Failed to get shared file path.");
        return;
    }
    const std::string temp = getTempLocation();
    for (SingleProductData* product : metaData->getProducts()) {
        const std::string shared = sharedProductFolderPath(product, product->baseVersion, false, kComponent);
        for (const char* size : kIconSizes) {
            std::string folder, name;
            splitIconPath(product->icons.paths[size], folder, name);
            const std::string from = join(iconsFrom, {folder});
            if (allSizesToTemp) copyIcon(from, join(temp, {folder}), name, name);
            const std::string key = size;
            if (key == "Size88x84") copyIcon(from, shared, name, "appIcon.png");
            if (key == "Size176x168") copyIcon(from, shared, name, "appIcon2x.png");
        }
    }
}

void ViewMediatorBase::copySuiteProductResources() {
    if (!metaData) return;
    std::string folder88, name88, folder176, name176;
    splitIconPath(metaData->icons.paths["Size88x84"], folder88, name88);
    splitIconPath(metaData->icons.paths["Size176x168"], folder176, name176);
    std::string installer;
    if (!uiResourceSteps().installerFolder(installer) || installer.empty()) {
        LF_APPLOG(40, kComponent, "Failed to get current application directory path.");
        return;
    }
    copyAndMapCarouselContent(join(installer, {"resources", "carousel"}));
    const std::string images = join(getTempLocation(), {"images"});
    copyIcon(join(installer, {folder88}), images, name88, "appIcon.png");
    copyIcon(join(installer, {folder176}), images, name176, "appIcon2x.png");
    copySuiteIcons(installer, true);
}

void ViewMediatorBase::copySuiteKOVProductResources() {
    if (!metaData) return;
    const std::string temp = getTempLocation();
    const std::string icons = join(temp, {"icons.zip"});
    if (exists(icons) && !unpack(icons, temp)) {
        LF_APPLOG(50, kComponent, "Icon zip missing from Suite Online installer");
        throw QVBSException(162, "Installer is corrupt. Please re-download the installer and try again.");
    }
    const std::string carousel = join(temp, {"carousel.zip"});
    if (exists(carousel)) unpack(carousel, join(temp, {"carousel"}));
    std::string folder88, name88, folder176, name176;
    splitIconPath(metaData->icons.paths["Size88x84"], folder88, name88);
    splitIconPath(metaData->icons.paths["Size176x168"], folder176, name176);
    const std::string entry = join(temp, {"carousel", "index.html"});
    if (exists(entry)) resourcePathMap["carouselHtml"] = entry;
    const std::string images = join(temp, {"images"});
    copyIcon(join(temp, {folder88}), images, name88, "appIcon.png");
    copyIcon(join(temp, {folder176}), images, name176, "appIcon2x.png");
    copySuiteIcons(temp, false);
}

void ViewMediatorBase::cleanupResources() {
    if (applicationMode != kModeUninstall || !metaData) return;
    // The finished uninstall moved the current product past the one it
    // removed; in this mode that is the last (and only) product.
    const SingleProductData* product = metaData->getCurrentProduct();
    if (!product && metaData->begin() != metaData->end()) product = *std::prev(metaData->end());
    if (!product) return;
    const std::string candidates[] = {sharedProductFolderPath(product, product->baseVersion, false, kComponent),
                                      sharedProductFolderPath(product, product->baseVersion, true, kComponent),
                                      sharedProductFolderPath(product, product->verrinVersion, true, kComponent)};
    for (const std::string& folder : candidates) {
        if (!isRealFolder(folder)) continue;
        if (!FileUtils::DeleteDirectoryAtPath(folder, true))
            LF_APPLOG(40, kComponent, "Failed to delete Shared Resources Directory.");
        return;
    }
}

bool ViewMediatorBase::setPermissionsOnXRF() {
    std::string shared;
    if (!FileUtils::GetDirectoryPath(FileUtils::kSharedTarvo, shared) || shared.empty()) return false;
    std::string error;
    platform::OwnedFd top(platform::OpenWithoutLinks(shared, O_RDONLY | O_DIRECTORY, error));
    // Every user's run may add a product folder; nobody may remove or rename another user's.
    if (top.get() < 0 || !setOwnMode(top.get(), 01777)) return false;
    platform::OwnedFd installer(openat(top.get(), "Installer", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (installer.get() < 0) return false;
    bool ok = setOwnMode(installer.get(), 01777);
    platform::OwnedFd icons(openat(installer.get(), "Icons", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (icons.get() < 0) return false;
    if (!setOwnMode(icons.get(), 01777)) ok = false;
    if (!setTreeModes(icons.get())) ok = false;
    return ok;
}

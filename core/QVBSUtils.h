#pragma once

#include <string>
#include <vector>

#include "core/ApplicationMode.h"

namespace AMBRELUtils {
class NativeLibrary;
}

// Start-up helper functions shared by the start-up checks, the elevated
// helper and the install workflow. Stateless; each call stands alone.

// "macarm64" on Apple silicon, else "osx10".
void getPlatformString(std::string& platform);

// <bundle folder>/resources/<platform>/TarvoDAX.dylib; false when the bundle folder is unknown.
bool getDAXLibraryPath(std::string& path);

// The file's code signature names the maker as signer and is made with the
// pinned code-signing key.
bool checkBinaryCodeSign(const std::string& path);

// Loads a library of the maker into this process; every library load goes
// through here. The library (its real path) is opened once without
// following a link; in a root process the file and every folder from it up
// to "/" must be owned by root and not writable by group or others (a
// root-owned folder with the sticky bit, such as /tmp, counts as closed:
// nobody else can rename or remove the root-owned entry below it); in any
// other process the same holds with the effective user allowed as owner
// beside root. The
// signature check of checkBinaryCodeSign is made on that descriptor's bytes
// and mode, and that descriptor is what is loaded, so a file swapped at the
// path after the check is never the one loaded. False, with the reason
// logged, when any of it fails.
bool loadSignedLibrary(AMBRELUtils::NativeLibrary& library, const std::string& path);

// The regular file at the absolute path and every folder from it up to "/"
// are owned by root and closed to group and others (a sticky root-owned
// folder counts as closed), walked without following a link.
bool onlyRootCanChange(const std::string& path);

// Appends the bundle files whose recorded signatures the start-up checks verify.
void getFilePathsToBeVerified(const ApplicationMode& mode, std::vector<std::string>& paths);
// The same for a given application bundle and the folder that holds it.
void getFilePathsToBeVerified(const std::string& appBundle, const std::string& bundleFolder, const ApplicationMode& mode,
                              std::vector<std::string>& paths);

// Every bundle file whose recorded signature the start-up of this mode
// looks up: in a product (0) or suite (4) install getFilePathsToBeVerified,
// then the desktop application's description; in any other mode none. The
// build signs exactly these (trv-appinfo).
void getFilePathsToBeSigned(const std::string& appBundle, const std::string& bundleFolder, const ApplicationMode& mode,
                            std::vector<std::string>& paths);

// <bundle folder>/common/<platform>/packages/ApplicationInfo.xml: the
// signed description of the suite's desktop application.
std::string getDesktopAppDescriptionPath(const std::string& bundleFolder);

// The bundle holds the name in some spelling, through the one resolver of
// bundle names (FileUtils::ResolveCaseInsensitive). Two spellings in one
// folder count as held: the signature check, which cannot resolve them,
// then refuses the bundle (exit 162).
bool bundleHoldsFile(const std::string& base, const std::string& relative);

// The install mode the start-up takes for a bundle folder and its Install.app
// (when no command names another): a suite or product install by the
// description under products/, else the KOV product install when the
// Install.app holds the driver description, else the KOV suite install.
ApplicationMode bundleInstallMode(const std::string& appBundle, const std::string& bundleFolder);

// The login user's "Library/Application Support/Tarvo/AMBREL/" folder, with the closing "/".
bool getBraskPreferencesFilePath(std::string& path);

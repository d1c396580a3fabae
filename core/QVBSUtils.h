#pragma once

#include <string>
#include <vector>

#include "core/ApplicationMode.h"

// Start-up helper functions shared by the start-up checks, the elevated
// helper and the install workflow. Stateless; each call stands alone.

// "macarm64" on Apple silicon, else "osx10".
void getPlatformString(std::string& platform);

// <bundle folder>/resources/<platform>/TarvoDAX.dylib; false when the bundle folder is unknown.
bool getDAXLibraryPath(std::string& path);

// The file's code signature names the maker as signer and is made with the
// pinned code-signing key.
bool checkBinaryCodeSign(const std::string& path);

// Appends the bundle files whose recorded signatures the start-up checks verify.
void getFilePathsToBeVerified(const ApplicationMode& mode, std::vector<std::string>& paths);
// The same for a given application bundle and the folder that holds it.
void getFilePathsToBeVerified(const std::string& appBundle, const std::string& bundleFolder, const ApplicationMode& mode,
                              std::vector<std::string>& paths);

// Every bundle file whose recorded signature the start-up of this mode
// looks up: getFilePathsToBeVerified, then in a product (0) or suite (4)
// install the desktop application's description. The build signs exactly
// these (trv-appinfo).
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

// The login user's "Library/Application Support/Tarvo/AMBREL/" folder, with the closing "/".
bool getBraskPreferencesFilePath(std::string& path);

#pragma once

#include <string>
#include <vector>

// Start-up helper functions shared by the start-up checks, the elevated
// helper and the install workflow. Stateless; each call stands alone.
namespace QVBSUtils {

// Application mode of the suite install (products/SuiteInfo.xml).
constexpr int kSuiteInstallMode = 4;

// "macarm64" on Apple silicon, else "osx10".
void getPlatformString(std::string& platform);

// <bundle folder>/resources/<platform>/TarvoDAX.dylib; false when the bundle folder is unknown.
bool getDAXLibraryPath(std::string& path);

// The file's code signature names the maker as signer and is made with the
// pinned code-signing key.
bool checkBinaryCodeSign(const std::string& path);

// Appends the bundle files whose recorded signatures the start-up checks verify.
void getFilePathsToBeVerified(const int& mode, std::vector<std::string>& paths);
// The same for a given application bundle and the folder that holds it.
void getFilePathsToBeVerified(const std::string& appBundle, const std::string& bundleFolder, const int& mode,
                              std::vector<std::string>& paths);

// The login user's "Library/Application Support/Tarvo/AMBREL/" folder, with the closing "/".
bool getBraskPreferencesFilePath(std::string& path);

}  // namespace QVBSUtils

#pragma once

#include <string>

class ApplicationContext;

// The kind of run and whether the machine and the bundle are fit for it.
// Every failure the user must see is shown as a dialog (a line on standard
// output when silent) by the check itself.
namespace StartupChecks {

// Chooses the mode from the options and the bundle's description files and
// sets the parent flag. Always true; throws std::exception (never a
// QVBSException) when the bundle's folder cannot be determined.
bool setApplicationMode(ApplicationContext& context);

// The checks in their fixed order, stopping at the first failure: false once
// the failure was shown; QVBSException 162 for a bad metadata signature.
bool checkForSanity(ApplicationContext& context);

// The running bundle carries the maker's code signature.
bool checkBinariesSigning();
// Free space in the temporary folder, at least this many bytes.
constexpr unsigned long long kRequiredTempSpace = 104857600ULL;
// OS version and volume case sensitivity; error is the text for the user.
bool checkSystemRequirements(std::string& error);
// The bundle holds products/driver.xml.
bool checkInstallerValidity();
// Fills the context's signed-files map from resources/AppInfo.json and
// verifies every metadata file of the mode against it.
bool verifyMetadataFileSignature(ApplicationContext& context);
// Uninstall and update: the mandatory options, completed from the
// installed-products database and written back into the parser.
bool checkUninstallArguments(ApplicationContext& context);
// The signed description of the desktop application and the installed-
// products helper library (modes 0 and 4). Throws on failure.
void checkSanityForZQDComponents(ApplicationContext& context);

}  // namespace StartupChecks

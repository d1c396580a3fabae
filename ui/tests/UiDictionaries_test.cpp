/*
 * Checks that the built en_US and de_DE dictionaries have a text for the keys the program looks
 * up. The keys come from three places that are merged into one set: a list kept by hand for the
 * native side, the calls found in the page script, and the labels of the menu description. Script
 * and menu are scanned at run time, so new keys there are picked up unaided, while a new native
 * key has to be added to the list. A second test makes sure that the two languages are not simply
 * the same texts.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "testing/support/ScratchDir.h"
#include "ui/Dictionary.h"

namespace {

// The dictionaries are read from the built bundle, so the bundle has to exist before these tests
// run. Both folder names end in a slash because file names are appended directly.
const std::string kBuilt = std::string(LF_BINARY_DIR) + "/bundle/Install.app/Contents/Resources/";
const std::string kSource = std::string(LF_SOURCE_DIR) + "/ui/resources/";

// The window, chooser, error, title and path keys the native side sends.
const char* const kNativeKeys[] = {
    "CheckForUpdateFailed", "CheckForUpdateFailedTitle", "Close", "ConnectingTo", "Continue",
    "DownloadFailedTitle", "InitErrorAnotherInstallerRunning", "InitErrorAnotherInstallerRunningUninstall",
    "InitErrorAnotherInstallerRunningUpdate", "InitErrorCaseSensitiveVolume", "InitErrorGeneric",
    "InitErrorIncompatibleHardware", "InitErrorIncompatibleOS", "InitErrorNetworkPath",
    "InstallLocationCaseSensitivePathErr", "InstallLocationFlashPathErr", "InstallLocationGenericErr",
    "InstallLocationLockedPathErr", "InstallLocationMaxPathErr", "InstallLocationNetworkPathErr",
    "InstallLocationRootPathErr", "InstallationFailedTitle", "ORVELInstallAdminError",
    "ORVELInstallAdminErrorUpdate", "ORVELInstallAnotherMSIRunning", "ORVELInstallAnotherMSIRunningUpdate",
    "ORVELInstallDownloadDiskSpaceErr", "ORVELInstallDownloadPermisionErr", "ORVELInstallDownloadResumableErr",
    "ORVELInstallDownloadServerErr", "ORVELInstallErrorDiskSpace", "ORVELInstallErrorDownloadError",
    "ORVELInstallFileAccessError", "ORVELInstallFileAccessErrorInstall", "ORVELInstallFileAccessErrorUpdate",
    "ORVELInstallFileCopyErrorInstall", "ORVELInstallFileCopyErrorUpdate", "ORVELInstallFileCreateErrorInstall",
    "ORVELInstallFileCreateErrorUpdate", "ORVELInstallTarvoDetecPluginLoaded",
    "ORVELInstallWaitOrCloseOtherInstances", "ORVELInstallWaitOrCloseOtherInstancesNotifier",
    "ORVELInstallWaitOrCloseOtherInstancesNotifierUpdate", "ORVELInstallWaitOrCloseOtherInstancesORVC",
    "ORVELInstallWaitOrCloseOtherInstancesUpdate", "PackageDownloadDiskSpaceError",
    "PackageDownloadDiskSpaceTitle", "PackageDownloadGenericHTTPError", "PackageDownloadInvalidFile",
    "PackageDownloadInvalidURLError", "PackageDownloadServerNotResponsingError",
    "PackageDownloadServerNotResponsingTitle", "PackageDownloadWritePermissionError",
    "PackageDownloadWritePermissionTitle", "ProductInstallationBuildNotSupprted",
    "ProductInstallationConflictWithOtherOSUser", "ProductInstallationFileAlreadyExist",
    "ProductInstallationFileCopyError", "ProductInstallationFileDelError", "ProductInstallationFileMoveError",
    "ProductInstallationFolderDelError", "ProductInstallationHigherVersionAlreadyInstalled",
    "ProductInstallationInitializeFailed", "ProductInstallationInvalidFile", "ProductInstallationNoMemoryError",
    "ProductInstallationNotFullPathError", "ProductInstallationOSBitnessNotSupported",
    "ProductInstallationOSNotSupported", "ProductInstallationRegistryError",
    "ProductInstallationSymlinkCreateError", "ProductInstallationSyncFailureError",
    "ProductInstallationTitleConflict", "ProductInstallationTitleInvalidPath",
    "ProductInstallationTitleRegistryError", "ProductInstallationTitlediskSpaceErr",
    "ProductInstallationTitlegenericHTTPError", "ProductInstallationaccessPermissionErrNew",
    "ProductInstallationbetaVersionErr", "ProductInstallationconflictingProcessErr",
    "ProductInstallationdiskSpaceErr", "ProductInstallationdiskSpaceErr3", "ProductInstallationdiskSpaceErr4",
    "ProductInstallationgenericExtractionErr", "ProductInstallationgenericHTTPError",
    "ProductInstallationmaxPathErr", "ProductInstallationmsiRunningErr",
    "ProductInstallationnetworkUnavailableRetry", "ProductInstallationpathUnavailableFatal",
    "ProductInstallationsystemReqErr", "ProductInstallationwriteErrorNew", "ProductUnInstallationTitleConflict",
    "ProductUninstallationInitializeFailed", "ProductUninstallationInvalidFile",
    "ProductUpdateConflictWithOtherOSUser", "ProductUpdateHigherVersionAlreadyInstalled",
    "ProductUpdateInitializeFailed", "ProductUpdateInvalidFile", "ProductUpdateNoMemoryError",
    "ProductUpdateOSBitnessNotSupported", "ProductUpdateSymlinkCreateError", "ProductUpdateSyncFailureError",
    "ProductUpdateTitleConflict", "ProductUpdateaccessPermissionErrNew", "ProductUpdategenericExtractionErr",
    "ProductUpdatemaxPathErr", "ProductUpdatesystemReqErr", "QVLaunchFailed", "QVLaunchFailedTitle", "Quit",
    "Retry", "RetryInstallationTitle", "RetryUninstallationTitle", "RetryUpdatingTitle", "Select",
    "SignInError", "SignInErrorTitle", "ThirdPartyProductInstallationGenericError", "Type3WindowTitle",
    "UninstallationFailedTitle", "UpdateFailedTitle", "WindowTitle", "WindowTitlePackageDownloader",
    "WindowTitleUninstaller", "WindowTitleUpdater",
};

// Every key the pages look up: the script's t('Key') texts and button labels
// ("Language_" names are optional: languages are named in their own words).
std::set<std::string> PageKeys() {
    const std::string script = lftest::ReadFile(kSource + "ui.js");
    std::set<std::string> keys;
    // The word boundary keeps names that merely end in t out, so get('Quit') is not taken while
    // t('Quit') gives "Quit". Only a complete literal in single quotes counts: in t('Language_' +
    // code) the quote is not followed by the closing bracket, so it is skipped.
    const std::regex uses[] = {std::regex("\\bt\\('([A-Za-z0-9_ ]+)'\\)"),
                               std::regex("addButton\\([^,]+, [^,]+, '([A-Za-z0-9]+)'")};
    // The iterator keeps references into script and to the pattern, so both are named objects that
    // outlive the loop. Group 1 is the bare key, and the set drops repeated uses.
    for (const std::regex& use : uses)
        for (std::sregex_iterator it(script.begin(), script.end(), use), end; it != end; ++it) keys.insert((*it)[1].str());
    return keys;
}

// "Menu" and each item label of the interface description.
std::set<std::string> MenuKeys() {
    const std::string ui = lftest::ReadFile(kSource + "Application.ui");
    std::set<std::string> keys;
    // The label is taken as it stands in the XML, spaces included, so "Select All" becomes the key
    // "MenuSelect All". An entity such as &amp; would not be decoded.
    const std::regex label("<property name=\"label\">([^<]+)</property>");
    for (std::sregex_iterator it(ui.begin(), ui.end(), label), end; it != end; ++it) keys.insert("Menu" + (*it)[1].str());
    return keys;
}

TEST(UiDictionaries, EveryKeyHasATextInEachLanguage) {
    std::set<std::string> keys(std::begin(kNativeKeys), std::end(kNativeKeys));
    const std::set<std::string> page = PageKeys(), menu = MenuKeys();
    // If the script's style changed and the patterns stopped matching, the set would be almost
    // empty and the loops below would pass without checking the pages. This stops the test
    // instead.
    ASSERT_GT(page.size(), 20u);
    // The same guard for the menu; "Select All" also shows that a label with a space is taken
    // whole.
    EXPECT_TRUE(menu.count("MenuQuit") && menu.count("MenuSelect All"));
    keys.insert(page.begin(), page.end());
    keys.insert(menu.begin(), menu.end());
    // The marks are the UTF-16 byte order marks, FF FE for little-endian and FE FF for big-endian,
    // so the two files take the parser through both byte orders.
    const struct {
        const char* locale;
        const char* mark;
    } files[] = {{"en_US", "\xFF\xFE"}, {"de_DE", "\xFE\xFF"}};
    for (const auto& file : files) {
        const std::string bytes = lftest::ReadFile(kBuilt + "Dictionary/" + file.locale + ".json");
        // Compares the raw bytes before parsing. An empty file gives an empty string here and a
        // failed expectation, not an exception.
        EXPECT_EQ(bytes.substr(0, 2), file.mark) << file.locale;
        CiJson::Value dictionary;
        // Lookups make no sense without a parsed dictionary, so a failure ends the test, including
        // the languages still to come.
        ASSERT_TRUE(Dictionary::parse(bytes, dictionary)) << file.locale;
        // The expectation inside does not stop the loop, so one run reports every missing key
        // together with its language.
        for (const std::string& key : keys)
            EXPECT_FALSE(Dictionary::message(dictionary, key).empty()) << file.locale << ": " << key;
    }
}

// The test above would also accept a German file filled with English texts; this one would not.
TEST(UiDictionaries, TranslationsDiffer) {
    CiJson::Value en, de;
    ASSERT_TRUE(Dictionary::parse(lftest::ReadFile(kBuilt + "Dictionary/en_US.json"), en));
    ASSERT_TRUE(Dictionary::parse(lftest::ReadFile(kBuilt + "Dictionary/de_DE.json"), de));
    // One fixed word ties the file to its language, while the main title is only required to
    // differ, so its wording can change freely.
    EXPECT_EQ(Dictionary::message(de, "MenuQuit"), "Beenden");
    EXPECT_NE(Dictionary::message(en, "MainScreenTitle"), Dictionary::message(de, "MainScreenTitle"));
}

}  // namespace

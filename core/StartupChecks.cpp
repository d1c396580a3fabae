#include "core/StartupChecks.h"

#include <unistd.h>

#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "core/AppLog.h"
#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/QVBSException.h"
#include "core/QVBSUtils.h"
#include "core/QVDAXDBHelper.h"
#include "core/StartupSteps.h"
#include "utils/CiJson.h"
#include "utils/FileUtils.h"
#include "utils/OSUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/QVCommonUtils.h"
#include "utils/SecureHashUtils.h"

using AMBRELUtils::FileUtils;

namespace {

const char* kClass = "ApplicationContext";
const char* kTitle = "Tarvo Installer";
const char* kDamaged =
    "The installation cannot continue as the installer file may be damaged. Download the installer file again.";
const char* kCorrupt = "Installer is corrupt. Please re-download the installer and try again.";
const char* kMinimumOS = "10.12.0";

void dialog(const ApplicationContext& context, const std::string& message) {
    startupSteps().showNativeDialog(context.isSilent(), message, kTitle);
}

std::string option(ApplicationContext& context, const char* name) {
    std::string value;
    context.parser().getValueForArgument(name, value);
    return value;
}

std::string joined(std::string base, std::initializer_list<const char*> components) {
    for (const char* c : components) FileUtils::AppendPath(base, c);
    return base;
}

// What the recorded signature of one bundle file says about it.
enum class SignedFile { kVerified, kNotRecorded, kTwoSpellings, kFailed };

// The file is looked up in the signed-files map by its path as built (and
// else by its spelling on disk); what is verified is the file that the one
// resolver of bundle names gives, the same file that its use opens.
SignedFile verifySignedFile(ApplicationContext& context, const std::string& folder, const std::string& path,
                            const SecureHashUtils& hashes) {
    std::string onDisk = path;
    if (path.compare(0, folder.size() + 1, folder + "/") == 0 &&
        !FileUtils::ResolveCaseInsensitive(folder, path.substr(folder.size() + 1), onDisk))
        return SignedFile::kTwoSpellings;
    const auto& files = context.signedFiles();
    auto found = files.find(path);
    if (found == files.end()) found = files.find(onDisk);
    if (found == files.end()) return SignedFile::kNotRecorded;
    return hashes.verifyEncryptedHash(onDisk, found->second) ? SignedFile::kVerified : SignedFile::kFailed;
}

std::string reasonFor(SignedFile result, const std::string& path) {
    switch (result) {
        case SignedFile::kNotRecorded: return "Metadata file does not exist at path " + path;
        case SignedFile::kTwoSpellings: return "Metadata file has more than one spelling at path " + path;
        case SignedFile::kFailed: return "Verification failed for file " + path;
        case SignedFile::kVerified: break;
    }
    return "";
}

SecureHashUtils metadataVerifier() {
    std::string key;
    QVCommonUtils::getPublicKey(key);
    return SecureHashUtils(key, false);
}

[[noreturn]] void noBundleFolder(const char* text) {
    LF_APPLOG(50, kClass, "%s", text);
    throw std::runtime_error(text);
}

void setMode(ApplicationContext& context, ApplicationMode mode, const char* text) {
    context.setMode(mode);
    LF_APPLOG(30, kClass, "%s", text);
}

}  // namespace

namespace StartupChecks {

bool setApplicationMode(ApplicationContext& context) {
    LF_APPLOG(30, kClass, "Setting application Mode");
    if (!option(context, "pipename").empty()) {
        setMode(context, kModeHelper, "ESD Helper mode set.");
        // Shows whether the helper really runs elevated.
        LF_APPLOG(30, kClass, "Helper effective uid: %u", static_cast<unsigned>(geteuid()));
        // A copy started from the engine's box knows the parent's bundle
        // only from its source folder.
        std::string source = option(context, "sourcePath");
        if (source.empty()) source = option(context, "sourceFolder");
        context.config()->setValueForKey("esdSourcePath", source);
        LF_APPLOG(30, kClass, "sourcePath for parent ESD %s", source.c_str());
        return true;
    }
    // Only emptiness counts: "--uninstall=false" is an uninstall too.
    if (!option(context, "uninstall").empty()) {
        setMode(context, kModeUninstall, "ESD Uninstall mode set.");
        return true;
    }
    if (!option(context, "update").empty()) {
        setMode(context, kModeUpdate, "ESD Update mode set.");
        return true;
    }

    std::string app;
    FileUtils::GetDirectoryPath(FileUtils::kSelfApp, app);
    std::string embedded;
    if (!app.empty() && getNimboPackageDownloadMetaData(app, embedded) && !embedded.empty()) {
        context.embeddedPackageData() = embedded;
        setMode(context, kModeNimboPackageDownload, "NIMBO Package Download mode is set.");
        return true;
    }
    const std::string embeddedPath = option(context, "embeddedData");
    if (!embeddedPath.empty()) {
        std::string text;
        if (!FileUtils::LoadContentOfFileAtPath(embeddedPath, text)) text.clear();
        context.embeddedPackageData() = text;
        context.setMode(kModeNimboPackageDownload);
        LF_APPLOG(30, kClass, "NIMBO Package Download mode is set via command line %s", embeddedPath.c_str());
        return true;
    }

    std::string folder;
    if (!getAppSelfDirectory(folder) || folder.empty() || app.empty())
        noBundleFolder("Failed to get current application directory path.");
    const ApplicationMode mode = bundleInstallMode(app, folder);
    setMode(context, mode,
            mode == kModeSuiteInstall        ? "ESD Suite mode set."
            : mode == kModeProductInstall    ? "ESD Product mode set."
            : mode == kModeKOVProductInstall ? "KOV Install mode set."
                                             : "Suite KOV Install mode set.");
    return true;
}

bool checkForSanity(ApplicationContext& context) {
    if (!checkBinariesSigning()) {
        LF_APPLOG(40, kClass, "Binaries code signing failed.");
        dialog(context, kDamaged);
        return false;
    }

    std::string temp;
    FileUtils::GetDirectoryPath(FileUtils::kTemp, temp);
    uint64_t available = 0;
    if (!isDiskSpaceAvailable(temp, kRequiredTempSpace, available)) {
        LF_APPLOG(40, kClass, "Insufficient disk space to load. Total disk available is %llu",
                  static_cast<unsigned long long>(available));
        dialog(context, "Installation cannot proceed due to insufficient disk space. Free up some disk space and try again.");
        return false;
    }

    if (!isTempAccessible(temp)) {
        LF_APPLOG(40, kClass, "Temp location is not accessible");
        dialog(context, "There seems to be a problem accessing temp location. Please check system settings.");
        return false;
    }

    std::string error;
    if (!checkSystemRequirements(error)) {
        LF_APPLOG(40, kClass, "System Requirements check failed.");
        dialog(context, error);
        return false;
    }

    const ApplicationMode mode = context.getMode();
    if (mode == kModeProductInstall && !checkInstallerValidity()) {
        LF_APPLOG(40, kClass, "ESD Installer is corrupt.");
        dialog(context, "An error occurred during installation. Please quit the installer and start over.");
        return false;
    }

    if ((mode == kModeProductInstall || mode == kModeSuiteInstall) && !verifyMetadataFileSignature(context)) {
        dialog(context, kCorrupt);
        LF_APPLOG(50, kClass, "%s", kCorrupt);
        // The dialog above is the only text the user gets.
        throw QVBSException(162, "");
    }

    if (context.isParent() && (mode == kModeUninstall || mode == kModeUpdate) && !checkUninstallArguments(context))
        return false;
    return true;
}

bool checkBinariesSigning() {
    std::string app;
    FileUtils::GetDirectoryPath(FileUtils::kSelfApp, app);
    if (checkBinaryCodeSign(app)) return true;
    LF_APPLOG(30, kClass, "Installer code sign validation failed");
    return false;
}

bool checkSystemRequirements(std::string& error) {
    using AMBRELUtils::OSUtils;
    OSUtils::OSVersion current, minimum;
    OSUtils::GetCurrentOSVersion(current);
    OSUtils::GetOSVersionFromOSVersionString(kMinimumOS, minimum);
    if (OSUtils::CompareOSVersion(current, minimum) < 0) {
        LF_APPLOG(50, kClass, "you are running an incompatible os version");
        std::string name;
        OSUtils::GetCurrentOSName(minimum, name);
        error = "OS does not meet the minimum system requirements for this installer. " + name +
                " is the minimum required for installation.";
        return false;
    }

    // Both answers start as case-sensitive; the check only refuses when
    // both questions were answered.
    bool rootSensitive = true;
    bool userSensitive = true;
    std::string userFolder;
    FileUtils::GetDirectoryPath(FileUtils::kUserTarvoAmbrel, userFolder);
    const bool rootAsked = utilIsDriveCaseSensitive("/", rootSensitive);
    const bool userAsked = utilIsDriveCaseSensitive(userFolder, userSensitive);
    if (rootAsked && userAsked && (rootSensitive || userSensitive)) {
        LF_APPLOG(50, kClass, "%s",
                  rootSensitive ? "Drive is Case sensitive. Cannot Install."
                                : "User folder is Case sensitive. Cannot Install.");
        error = "Installation on case-sensitive volumes is not supported.Please choose a different volume for installation.";
        return false;
    }
    return true;
}

bool checkInstallerValidity() {
    std::string folder;
    if (!getAppSelfDirectory(folder) || folder.empty()) {
        LF_APPLOG(50, kClass, "Failed to get current app directory.");
        return false;
    }
    if (bundleHoldsFile(folder, "products/driver.xml")) return true;
    LF_APPLOG(50, kClass, "%s", kCorrupt);
    return false;
}

bool verifyMetadataFileSignature(ApplicationContext& context) {
    std::string folder;
    if (!getAppSelfDirectory(folder) || folder.empty()) {
        LF_APPLOG(50, kClass, "Failed to get Path of the App Running.");
        return false;
    }

    std::string reason;
    std::string text;
    CiJson::Value root;
    const std::string appInfo = joined(folder, {"resources", "AppInfo.json"});
    if (!FileUtils::LoadContentOfFileAtPath(appInfo, text) || text.empty() || !CiJson::Reader().parse(text, root)) {
        reason = "The AppInfo.json file is missing";
    } else {
        const CiJson::Value& members = root["MemberGUIDS"];
        auto& signedFiles = context.signedFiles();
        for (CiJson::Value::ArrayIndex i = 0; members.isArray() && i < members.size(); ++i) {
            std::string path = folder;
            FileUtils::AppendPath(path, members[i]["MemberPath"].asString());
            // A file listed twice keeps its first signature.
            signedFiles.emplace(path, members[i]["MemberGUID"].asString());
        }

        const SecureHashUtils hashes = metadataVerifier();
        std::vector<std::string> paths;
        getFilePathsToBeVerified(context.getMode(), paths);
        for (const auto& path : paths) {
            reason = reasonFor(verifySignedFile(context, folder, path, hashes), path);
            if (!reason.empty()) break;
        }
    }
    if (reason.empty()) return true;
    LF_APPLOG(60, kClass, "%s", reason.c_str());
    return false;
}

bool checkUninstallArguments(ApplicationContext& context) {
    auto& parser = context.parser();
    std::string code = option(context, "korrCode");
    std::string version = option(context, "verrinVersion");
    std::string platform = option(context, "productPlatform");
    std::string name = option(context, "productName");
    std::string base = option(context, "baseVersion");
    std::string nonZQ = option(context, "isNonZQProduct");

    auto fail = [&context](const std::string& text) {
        LF_APPLOG(50, kClass, "%s", text.c_str());
        dialog(context, text + ". Please quit the installer and start over.");
        return false;
    };
    if (code.empty()) return fail("Mandatory argument korrCode is empty/not-specified");
    if (version.empty() && base.empty()) return fail("Mandatory argument verrinVersion/baseVersion is empty/not-specified");
    if (platform.empty()) return fail("Mandatory argument platform is empty/not-specified");

    // A database that cannot be opened throws and ends the run.
    QV::QVDAXDBHelper db(kDBOpenReadOnly, true);
    // Values found are written back so that the relaunch and the
    // configuration readers see them.
    auto complete = [&](const char* option, std::string& value, auto key, const std::string& lookupVersion) {
        if (!value.empty()) return;
        db.getProductMetaInfo(code, lookupVersion, platform, key, value, false);
        if (!value.empty()) parser.setValueForArgument(option, value);
    };
    complete("verrinVersion", version, kMetaLatestInstalledVersion, base);
    complete("baseVersion", base, kMetaBaseVersion, version);

    if (db.getProductInstallStatus(code, version, platform, true) != 1) {
        LF_APPLOG(50, kClass, "Specified product is not installed on this machine. Cannot continue");
        dialog(context, "Specified product is not installed on this machine. Please quit the installer and start over.");
        return false;
    }

    complete("productName", name, kMetaName, version);
    complete("isNonZQProduct", nonZQ, std::string("isNonZQProduct"), version);
    return true;
}

void checkSanityForZQDComponents(ApplicationContext& context) {
    const ApplicationMode mode = context.getMode();
    if (mode != kModeProductInstall && mode != kModeSuiteInstall) return;

    std::string folder;
    if (!getAppSelfDirectory(folder) || folder.empty()) noBundleFolder("Failed to get current app directory.");
    const std::string path = getDesktopAppDescriptionPath(folder);
    const std::string reason = reasonFor(verifySignedFile(context, folder, path, metadataVerifier()), path);
    if (!reason.empty()) {
        LF_APPLOG(60, kClass, "%s", reason.c_str());
        throw QVBSException(162, kCorrupt);
    }

    std::string library;
    if (!getDAXLibraryPath(library) || !checkBinaryCodeSign(library)) {
        LF_APPLOG(30, kClass, "TarvoDAX code sign validation failed");
        throw std::runtime_error("TarvoDAX code sign validation failed");
    }
}

}  // namespace StartupChecks

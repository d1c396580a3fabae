// Whether the run's metadata may be used on this machine and in this mode,
// and where the mode's UI configuration lies.
#include <string>
#include <vector>

#include "core/AppLog.h"
#include "core/DeploymentSettings.h"
#include "core/ESDMetaData.h"
#include "core/QVBSException.h"
#include "utils/FileUtils.h"
#include "utils/OSUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/QVCommonUtils.h"
#include "utils/StringUtils.h"

namespace {

const char* kClass = "ESDProductData";

// Each origin followed by "/", so that a host that merely begins like a
// listed one, or a bare origin, does not pass.
std::vector<std::string> prefixesOf(const std::vector<std::string>& origins) {
    std::vector<std::string> prefixes;
    for (const std::string& origin : origins)
        if (!origin.empty()) prefixes.push_back(origin + "/");
    return prefixes;
}

bool allowListed(const std::string& url, std::vector<std::string> prefixes) {
    return !prefixes.empty() && QVCommonUtils::IsAllowListedUrl(url, prefixes);
}

std::string joined(std::string path, std::initializer_list<const char*> parts) {
    for (const char* part : parts) AMBRELUtils::FileUtils::AppendPath(path, part);
    return path;
}

}  // namespace

bool ESDMetaData::checkForArchitectureCompatibility(ApplicationMode mode) {
    if (mode == kModeKOVProductInstall || mode == kModeKOVSuiteInstall || !currentProduct) return true;
    const std::string platform = StringUtils::ToUpper(currentProduct->platform);
    if (platform != "MACARM64" && platform != "WINARM64") return true;
    // Apple silicon is also reported for an Intel-built process running translated.
    AMBRELUtils::OSUtils::OSArchitecture architecture = AMBRELUtils::OSUtils::kIntel;
    if (AMBRELUtils::OSUtils::GetCurrentOSArchitecture(architecture) &&
        architecture == AMBRELUtils::OSUtils::kAppleSilicon)
        return true;
    LF_APPLOG(50, kClass, "Unable to install %s product on intel based architecture", platform.c_str());
    return false;
}

bool ESDMetaData::checkForSanity(ApplicationMode mode) {
    if (!checkForArchitectureCompatibility(mode))
        throw QVBSException(1,
                            "The installation failed as architecture of your OS is not compatible with the "
                            "Application you are trying to install.");
    if (mode != kModeNimboPackageDownload) return true;

    // A run without a package has no addresses: it fails like empty ones.
    const auto packageHosts = prefixesOf(DeploymentSettings::packageHostOrigins());
    if (!packageData || !allowListed(packageData->headUrl, packageHosts)) {
        LF_APPLOG(50, kClass, "Sanity check failed as head download url is not allowlisted");
        return false;
    }
    if (!allowListed(packageData->downloadUrl, packageHosts)) {
        LF_APPLOG(50, kClass, "Sanity check failed as download url is not allowlisted");
        return false;
    }
    const auto consoles = DeploymentSettings::consoleHostOrigins();
    if (!allowListed(packageData->adminConsoleUrl, prefixesOf(consoles))) {
        LF_APPLOG(40, kClass, "Sanity check failed as admin console url is not allowlisted");
        packageData->adminConsoleUrl = consoles.empty() ? std::string() : consoles.front();
    }
    return true;
}

std::string ESDMetaData::getUIConfigPathForMode(ApplicationMode mode) {
    using AMBRELUtils::FileUtils;
    switch (mode) {
        case kModeUninstall:
        case kModeUpdate: {
            std::string icons;
            if (!currentProduct || !FileUtils::GetDirectoryPath(25, icons)) return "";
            icons = joined(icons, {"Installer", "Icons"});
            const SingleProductData& p = *currentProduct;
            const std::string candidates[] = {
                p.korrCode + "_" + p.baseVersion,
                p.korrCode + "_" + p.baseVersion + "_" + p.platform,
                p.korrCode + "_" + p.verrinVersion + "_" + p.platform,
            };
            std::string folder = joined(icons, {(p.korrCode + "_" + p.verrinVersion).c_str()});
            for (const std::string& candidate : candidates) {
                std::string path = joined(icons, {candidate.c_str()});
                if (FileUtils::PathExists(path)) {
                    folder = path;
                    break;
                }
            }
            return joined(folder, {"config.xml"});
        }
        // Names beside and inside the bundle go through the one resolver of
        // bundle names; two spellings leave no file to read.
        case kModeProductInstall:
        case kModeSuiteInstall: {
            std::string folder;
            if (!getAppSelfDirectory(folder)) {
                LF_APPLOG(40, kClass, "Failed to get current application directory path.");
                return "";
            }
            std::string path;
            return FileUtils::ResolveCaseInsensitive(folder, "resources/config.xml", path) ? path : "";
        }
        case kModeKOVProductInstall:
        case kModeKOVSuiteInstall: {
            std::string bundle;
            if (!FileUtils::GetDirectoryPath(19, bundle)) return "";
            std::string path;
            return FileUtils::ResolveCaseInsensitive(bundle, "Contents/Resources/Config.xml", path) ? path : "";
        }
        default:
            return "";
    }
}

// Whether the run's metadata may be used on this machine and in this mode,
// and where the mode's UI configuration lies.
#include <string>
#include <vector>

#include "core/AppLog.h"
#include "core/DeploymentSettings.h"
#include "core/ESDMetaData.h"
#include "core/QVBSException.h"
#include "core/SharedProductFolder.h"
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
            // Names of the shared folder go through its one resolver, which
            // refuses parts that would leave it.
            const SingleProductData* p = currentProduct;
            if (!p) return "";
            const std::string candidates[] = {
                sharedProductFolderPath(p, p->baseVersion, false, kClass),
                sharedProductFolderPath(p, p->baseVersion, true, kClass),
                sharedProductFolderPath(p, p->verrinVersion, true, kClass),
            };
            std::string folder = sharedProductFolderPath(p, p->verrinVersion, false, kClass);
            for (const std::string& candidate : candidates) {
                if (!candidate.empty() && FileUtils::PathExists(candidate)) {
                    folder = candidate;
                    break;
                }
            }
            std::string path;
            if (folder.empty() || !FileUtils::ResolveCaseInsensitive(folder, "config.xml", path)) return "";
            return path;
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

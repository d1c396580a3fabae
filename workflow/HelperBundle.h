#pragma once

// What the elevated helper may act on: the bundle the helper tool verified
// before starting it, and the products its signed description names. Every
// request field that names a payload, a program or its arguments is judged
// against these, never used as it stands.

#include <string>
#include <vector>

class ConfigXml;

// The folder holding the application bundle the helper runs for: the
// running bundle's folder, or for the copy started from the engine's box the
// folder the starting helper passed on ("esdSourcePath"). Empty when unknown.
std::string helperBundleFolder(ConfigXml* config);
// That bundle's application ("Install.app" and its kind).
std::string helperAppBundle(ConfigXml* config);

// The bundle's product description, read once from a descriptor (no link
// followed) and verified as the start-up verifies it: products/Driver.xml or
// products/SuiteInfo.xml by their signatures in resources/AppInfo.json; with
// kov, Contents/Resources/Driver.xml or SuiteInfo.xml of the application by
// its code signature. text holds the very bytes that verified.
struct SignedDescription {
    std::string folder;  // the bundle folder
    bool suite = false;
    bool kov = false;
    std::string text;
};
bool readSignedDescription(ConfigXml* config, bool kov, SignedDescription& out, std::string& reason);

// One QV product or dependency of the description. folder is its package
// folder relative to the bundle's "products" folder (plain: no "." or ".."
// component, no leading or trailing "/"); empty when it names none.
struct SignedPackage {
    std::string code, name, folder;
};
bool findSignedPackage(const SignedDescription& description, const std::string& code, SignedPackage& out);

// A ThirdParty product of a suite description with its install command.
struct SignedThirdParty {
    std::string name, folder, program, platform, defaultInstallDir;
    std::vector<std::string> arguments, successExitCodes;
};
std::vector<SignedThirdParty> signedThirdPartyProducts(const SignedDescription& description);

// "<bundle folder>/products/<folder>".
std::string packageFolderPath(const std::string& bundleFolder, const std::string& folder);

// The absolute path with repeated and trailing "/" dropped; empty when it is
// not absolute or holds a "." or ".." component.
std::string plainAbsolutePath(const std::string& path);

namespace platform {
class VerifiedCopy;
}

// The driver the install engine gets for an "install" request: the
// request's driver with the code and name of the product the signed
// description names under the request's KORRCode (its version, platform and
// launch path stay the request's), and for a bundle install the
// package folder the signed EsdDirectory names, which the request's
// EsdDirectory must name too, its seal verified (payload holds the folder
// the engine copies). Throws QVBSException 3006 when the request names no
// signed product or another folder, 3002 when the package's seal does not hold.
// As root the engine copies from a private, verified copy (held by payload)
// unless the package is root's alone.
std::string checkedInstallDriver(ConfigXml* config, const std::string& requestDriver, bool kov,
                                 platform::VerifiedCopy& payload);

// The package folder whose seal holds, as it is used: in place, or from the
// private copy (held by copy) made in the temporary folder; its real path,
// which names no link. Empty, with reason, when the seal does not hold.
std::string verifiedPackageFolder(const std::string& packageFolder, platform::VerifiedCopy& copy,
                                  std::string& reason);

// The request's driver for "retryv2" without its product: a retry carries
// the request's settings, never another product or folder.
std::string retryDriverWithoutProduct(const std::string& requestDriver);

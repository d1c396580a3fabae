#pragma once

#include <string>

namespace tarvo {
namespace PackageDownloadManager {

// Values the package manager takes from the program's deployment settings:
// the hosts of the secure-host rule and the key that signs the build's code.
// The program fills them at start; the key defaults to the build's own.
class PDMSettings {
public:
    static void setPackageServiceHost(const std::string& host);
    static void setStagingFileServiceHost(const std::string& host);
    static void setCodeSigningPublicKey(const std::string& key);

    static std::string packageServiceHost();
    static std::string stagingFileServiceHost();
    static std::string codeSigningPublicKey();
};

// The secure-host rule for an absolute asset address: on the package service
// host the scheme "http://" becomes "https://" and the host label "zqmdl."
// becomes "zqmdls."; on the staging host only the scheme changes. Paths,
// queries, other hosts and "https" addresses are left as they are.
std::string ApplySecureHostRule(const std::string& url);

}  // namespace PackageDownloadManager
}  // namespace tarvo

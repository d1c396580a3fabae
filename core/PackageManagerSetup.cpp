#include "core/PackageManagerSetup.h"

#include "core/DeploymentSettings.h"
#include "download/package/LoggerBridge.h"
#include "download/package/PDMSettings.h"

void InstallPackageManagerSettings(ambrel::Logger* logger) {
    using namespace tarvo::PackageDownloadManager;
    PDMSettings::setPackageServiceHost(DeploymentSettings::get(DeploymentSettings::kPackageDownloadHost));
    PDMSettings::setStagingFileServiceHost(DeploymentSettings::get(DeploymentSettings::kStagingFileServiceHost));
    PDMSettings::setCodeSigningPublicKey(DeploymentSettings::codeSigningPublicKey());
    LoggerBridge::GetInstance().setLoggerPtr(logger);
}

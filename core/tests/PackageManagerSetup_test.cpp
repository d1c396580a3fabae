#include "core/PackageManagerSetup.h"

#include <gtest/gtest.h>

#include "core/DeploymentSettings.h"
#include "download/package/LoggerBridge.h"
#include "download/package/PDMSettings.h"
#include "utils/logging/Logger.h"

namespace {

using namespace tarvo::PackageDownloadManager;

TEST(PackageManagerSetup, HandsOverLogHostsAndKeyAndTakesTheLogBack) {
    DeploymentSettings::overrideForTesting(DeploymentSettings::kPackageDownloadHost, "zqmdl.pkg.test");
    DeploymentSettings::overrideForTesting(DeploymentSettings::kStagingFileServiceHost, "stage.corp.test");
    ambrel::Logger logger("setup-test");
    InstallPackageManagerSettings(&logger);
    EXPECT_EQ(LoggerBridge::GetInstance().getLoggerPtr(), &logger);
    EXPECT_EQ(PDMSettings::packageServiceHost(), "zqmdl.pkg.test");
    EXPECT_EQ(PDMSettings::stagingFileServiceHost(), "stage.corp.test");
    EXPECT_EQ(PDMSettings::codeSigningPublicKey(), DeploymentSettings::codeSigningPublicKey());
    EXPECT_EQ(ApplySecureHostRule("http://zqmdl.pkg.test/a"), "https://zqmdls.pkg.test/a");
    InstallPackageManagerSettings(nullptr);
    EXPECT_EQ(LoggerBridge::GetInstance().getLoggerPtr(), nullptr);
    DeploymentSettings::clearOverridesForTesting();
}

}  // namespace

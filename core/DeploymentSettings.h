#pragma once

#include <string>
#include <vector>

#include "utils/CryptUtils.h"

// The values that belong to a deployment rather than to the code: service
// hosts, the home page of the connectivity test, the allow-listed package
// and console origins, the helper tool's label, API keys and the built-in
// public keys. One table holds them all.
//
// Profiles: production (the defaults) and, with TRV_DEPLOYMENT=test, a test
// profile that points every service at https://127.0.0.1:<TRV_SERVICES_PORT>
// (8443 by default; the test CA comes with TRV_CA_BUNDLE). Keys and API keys
// are the same in both. Tests may override single values in-process.
class DeploymentSettings {
public:
    enum class Environment { Production, Stage, QualityEngineering };

    // Value names of the table.
    static constexpr const char* kCatalogueHostProduction = "catalogueServiceHost.production";
    static constexpr const char* kCatalogueHostStage = "catalogueServiceHost.stage";
    static constexpr const char* kCatalogueHostQE = "catalogueServiceHost.qe";
    static constexpr const char* kCdnHostProduction = "catalogueCdnHost.production";
    static constexpr const char* kCdnHostStage = "catalogueCdnHost.stage";
    static constexpr const char* kCdnHostQE = "catalogueCdnHost.qe";
    static constexpr const char* kHomePageAddress = "homePageAddress";
    // Hosts of the package manager's secure-host rule.
    static constexpr const char* kPackageDownloadHost = "packageDownloadHost";
    static constexpr const char* kStagingFileServiceHost = "stagingFileServiceHost";
    static constexpr const char* kPackageHostOrigins = "packageHostOrigin";  // list .1 to .8
    static constexpr const char* kConsoleHostOrigins = "consoleHostOrigin";  // list .1 to .5
    static constexpr const char* kHelperToolLabel = "helperToolLabel";
    static constexpr const char* kCatalogueApiKey = "catalogueApiKey";
    static constexpr const char* kFeatureFlagApiKey = "featureFlagApiKey";
    static constexpr const char* kFeatureFlagAppId = "featureFlagAppId";
    static constexpr const char* kFeatureFlagFgAppId = "featureFlagFgAppId";
    static constexpr const char* kPrivacyNoticeFileName = "privacyNoticeFileName";
    static constexpr const char* kMetadataPublicKey = "metadataPublicKey";
    static constexpr const char* kJ5ConfigModulus = "j5ConfigModulusHex";
    static constexpr const char* kJ5ConfigExponent = "j5ConfigExponentHex";
    static constexpr const char* kCodeSigningPublicKey = "codeSigningPublicKey";
    static constexpr const char* kIngestHostProduction = "ingestServiceHost.production";
    static constexpr const char* kIngestHostStage = "ingestServiceHost.stage";
    static constexpr const char* kAnalyticsProject = "analyticsProject";
    static constexpr const char* kAnalyticsIngestType = "analyticsIngestType";
    // The installer service's web origin (https, ending in "/"): sign-in pages end below it.
    static constexpr const char* kInstallerWebOrigin = "installerWebOrigin";
    // The installer's own requests to the identity service (browser sign-in).
    static constexpr const char* kIdentityRootUrlProduction = "identityRootUrl.production";
    static constexpr const char* kIdentityRootUrlStage = "identityRootUrl.stage";
    static constexpr const char* kDelegatedRootUrlProduction = "delegatedRootUrl.production";
    static constexpr const char* kDelegatedRootUrlStage = "delegatedRootUrl.stage";
    // First path segment of the delegated sign-in addresses request.
    static constexpr const char* kDelegationPathSegment = "delegationPathSegment";
    // Where the system browser's sign-in ends, below the installer's web origin.
    static constexpr const char* kBrowserSignInRedirect = "browserSignInRedirect";
    // Client secrets: the SDK's sign-in client and the code-exchange client.
    static constexpr const char* kSdkClientSecretProduction = "sdkClientSecret.production";
    static constexpr const char* kSdkClientSecretStage = "sdkClientSecret.stage";
    static constexpr const char* kExchangeClientSecretProduction = "exchangeClientSecret.production";
    static constexpr const char* kExchangeClientSecretStage = "exchangeClientSecret.stage";
    // How long the sign-in owner waits for the first profile at start-up (milliseconds).
    static constexpr const char* kSignInStartupWaitMs = "signInStartupWaitMs";

    // The value of the active profile (or its override); "" for an unknown name.
    static std::string get(const std::string& name);
    // The entries "<name>.1", "<name>.2" … in order.
    static std::vector<std::string> getList(const std::string& name);
    static bool isTestProfile();

    // Named readers.
    static std::string catalogueServiceHost(Environment environment);
    static std::string catalogueCdnHost(Environment environment);
    // Host (and port) of the analytics ingestion service; stage or production only.
    static std::string ingestServiceHost(Environment environment);
    // The installer's analytics project, also its API key, and its ingest type.
    static std::string analyticsProject() { return get(kAnalyticsProject); }
    static std::string analyticsIngestType() { return get(kAnalyticsIngestType); }
    // scheme "https", path "/"
    static std::string homePageAddress() { return get(kHomePageAddress); }
    // 8: package storage of production, stage, QE and development, each plain then transfer-accelerated.
    static std::vector<std::string> packageHostOrigins() { return getList(kPackageHostOrigins); }
    // 5: administration consoles of production, stage and QA, then the package service's
    // internal hosts for development and production. The first is also the replacement value.
    static std::vector<std::string> consoleHostOrigins() { return getList(kConsoleHostOrigins); }
    static std::string helperToolLabel() { return get(kHelperToolLabel); }
    static std::string catalogueApiKey() { return get(kCatalogueApiKey); }
    static std::string featureFlagApiKey() { return get(kFeatureFlagApiKey); }
    // "x-tarvo-app-id" and "x-tarvo-fg-app-id" of the feature-flag request.
    static std::string featureFlagAppId() { return get(kFeatureFlagAppId); }
    static std::string featureFlagFgAppId() { return get(kFeatureFlagFgAppId); }
    // The privacy-notice preferences file in the user's "Tarvo" preferences folder.
    static std::string privacyNoticeFileName() { return get(kPrivacyNoticeFileName); }
    // Base64 X.509 RSA-3072 public key of the bundle's metadata signatures.
    static std::string metadataPublicKey() { return get(kMetadataPublicKey); }
    // Modulus (384 bytes) and exponent (1 byte) of the J5Config signatures, as hexadecimal.
    static std::string j5ConfigModulusHex() { return get(kJ5ConfigModulus); }
    static std::string j5ConfigExponentHex() { return get(kJ5ConfigExponent); }
    // The J5Config key as the modulus and public exponent parts of a key (private part empty).
    static void j5ConfigKey(AMBRELUtils::CryptUtils::RSAKeyParts& key);
    // Base64 X.509 public key that code signatures must be made with.
    static std::string codeSigningPublicKey() { return get(kCodeSigningPublicKey); }
    static std::string installerWebOrigin() { return get(kInstallerWebOrigin); }

    // For tests: replaces one value (list entries by "<name>.<n>") until cleared.
    static void overrideForTesting(const std::string& name, const std::string& value);
    static void clearOverridesForTesting();
};

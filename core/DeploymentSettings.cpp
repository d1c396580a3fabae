#include "core/DeploymentSettings.h"

#include <map>
#include <mutex>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>

#include "lf/BuildKeys.h"
#include "platform/PlatformSettings.h"

namespace {

// "{local}" stands for 127.0.0.1:<port> of the local services.
struct Row {
    const char* name;
    const char* production;
    const char* test;  // null: as in production
};

// Host names under the reserved ".example" domain until the project owner
// supplies the deployment's own.
const Row kRows[] = {
    {DeploymentSettings::kCatalogueHostProduction, "trv.tarvo.example", "{local}"},
    {DeploymentSettings::kCatalogueHostStage, "trv-stage.tarvo.example", "{local}"},
    {DeploymentSettings::kCatalogueHostQE, "trv-qe.tarvo.example", "{local}"},
    {DeploymentSettings::kCdnHostProduction, "cdn-trv.tarvo.example", "{local}"},
    {DeploymentSettings::kCdnHostStage, "cdn-trv-stage.tarvo.example", "{local}"},
    {DeploymentSettings::kCdnHostQE, "cdn-trv-qe.tarvo.example", "{local}"},
    {DeploymentSettings::kHomePageAddress, "https://www.tarvo.example/", "https://{local}/"},
    {DeploymentSettings::kPackageDownloadHost, "zqmdl.tarvo.example", "{local}"},
    {DeploymentSettings::kStagingFileServiceHost, "files-stage.tarvo-corp.example", "{local}"},
    {"packageHostOrigin.1", "https://packages.tarvo.example", "https://{local}"},
    {"packageHostOrigin.2", "https://packages-accelerated.tarvo.example", "https://{local}"},
    {"packageHostOrigin.3", "https://packages-stage.tarvo.example", "https://{local}"},
    {"packageHostOrigin.4", "https://packages-stage-accelerated.tarvo.example", "https://{local}"},
    {"packageHostOrigin.5", "https://packages-qe.tarvo.example", "https://{local}"},
    {"packageHostOrigin.6", "https://packages-qe-accelerated.tarvo.example", "https://{local}"},
    {"packageHostOrigin.7", "https://packages-dev.tarvo.example", "https://{local}"},
    {"packageHostOrigin.8", "https://packages-dev-accelerated.tarvo.example", "https://{local}"},
    {"consoleHostOrigin.1", "https://adminconsole.tarvo.example", "https://{local}"},
    {"consoleHostOrigin.2", "https://adminconsole-stage.tarvo.example", "https://{local}"},
    {"consoleHostOrigin.3", "https://adminconsole-qa.tarvo.example", "https://{local}"},
    {"consoleHostOrigin.4", "https://packageservice-dev.internal.tarvo.example", "https://{local}"},
    {"consoleHostOrigin.5", "https://packageservice.internal.tarvo.example", "https://{local}"},
    {DeploymentSettings::kHelperToolLabel, "com.tarvo.lumenfield.InstallerHelperTool2", nullptr},
    {DeploymentSettings::kCatalogueApiKey, "KT_MW_JBX_2_5", nullptr},
    {DeploymentSettings::kFeatureFlagApiKey, "KT_MW_JBX_6_9", nullptr},
    {DeploymentSettings::kFeatureFlagAppId, "orvc-qvcore2-desktop", nullptr},
    {DeploymentSettings::kFeatureFlagFgAppId, "qvDynamic", nullptr},
    {DeploymentSettings::kPrivacyNoticeFileName, "com.tarvo.lumenfield.privacynotice.xml", nullptr},
    {DeploymentSettings::kMetadataPublicKey, LF_BUILD_METADATA_PUBLIC_KEY, nullptr},
    {DeploymentSettings::kJ5ConfigModulus, LF_BUILD_J5CONFIG_MODULUS_HEX, nullptr},
    {DeploymentSettings::kJ5ConfigExponent, LF_BUILD_J5CONFIG_EXPONENT_HEX, nullptr},
    {DeploymentSettings::kCodeSigningPublicKey, LF_BUILD_CODESIGN_PUBLIC_KEY, nullptr},
    {DeploymentSettings::kIngestHostProduction, "ingest.tarvo.example", "{local}"},
    {DeploymentSettings::kIngestHostStage, "ingest-stage.tarvo.example", "{local}"},
    {DeploymentSettings::kAnalyticsProject, "irk-htr-ucocuow", nullptr},
    {DeploymentSettings::kAnalyticsIngestType, "ferrow", nullptr},
    {DeploymentSettings::kInstallerWebOrigin, "https://installer.tarvo.example/o/", "https://{local}/o/"},
    {DeploymentSettings::kIdentityRootUrlProduction, "https://ozm.tarvo.example", "https://{local}"},
    {DeploymentSettings::kIdentityRootUrlStage, "https://ozm-stage.tarvo.example", "https://{local}"},
    {DeploymentSettings::kDelegatedRootUrlProduction, "https://delegated.tarvo.example", "https://{local}"},
    {DeploymentSettings::kDelegatedRootUrlStage, "https://delegated-stage.tarvo.example", "https://{local}"},
    {DeploymentSettings::kDelegationPathSegment, "plovet", nullptr},
    {DeploymentSettings::kBrowserSignInRedirect, "https://installer.tarvo.example/o/esd/signin/browser",
     "https://{local}/o/esd/signin/browser"},
    {DeploymentSettings::kSdkClientSecretProduction, "2b9e1d70-c5a3-4f86-9e2d-71c08b5fa3e4", nullptr},
    {DeploymentSettings::kSdkClientSecretStage, "e8c21b5d-9a04-4c7e-a3f2-5d8e60b17c9f", nullptr},
    {DeploymentSettings::kExchangeClientSecretProduction, "trvxRk2vTqLm9wHs_dFj4bNpYc7zXe-aUgQo", nullptr},
    {DeploymentSettings::kExchangeClientSecretStage, "trvxTf5qLr8KmW_oPz3vYd-NbGs6hJx2CaUi", nullptr},
    {DeploymentSettings::kSignInStartupWaitMs, "60000", nullptr},
};

std::mutex g_mutex;
std::map<std::string, std::string>& overrides() {
    static std::map<std::string, std::string> map;
    return map;
}

std::string localAddress() {
    std::string port = platform::PlatformSettings::env("TRV_SERVICES_PORT", "8443");
    for (char c : port) {
        if (c < '0' || c > '9') {
            port = "8443";
            break;
        }
    }
    return "127.0.0.1:" + port;
}

AMBRELUtils::CryptUtils::KeyPart fromHex(const std::string& hex) {
    std::string bytes;
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    AMBRELUtils::CryptUtils::KeyPart part;
    part.assign(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    return part;
}

}  // namespace

void DeploymentSettings::j5ConfigKey(AMBRELUtils::CryptUtils::RSAKeyParts& key) {
    key.modulus = fromHex(j5ConfigModulusHex());
    key.publicExponent = fromHex(j5ConfigExponentHex());
    key.privateExponent.clear();
}

bool DeploymentSettings::isTestProfile() { return platform::PlatformSettings::env("TRV_DEPLOYMENT") == "test"; }

std::string DeploymentSettings::get(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = overrides().find(name);
        if (it != overrides().end()) return it->second;
    }
    for (const Row& row : kRows) {
        if (name != row.name) continue;
        if (!row.test || !isTestProfile()) return row.production;
        std::string value = row.test;
        const std::string token = "{local}";
        auto at = value.find(token);
        if (at != std::string::npos) value.replace(at, token.size(), localAddress());
        return value;
    }
    return "";
}

std::vector<std::string> DeploymentSettings::getList(const std::string& name) {
    std::vector<std::string> values;
    for (int i = 1;; ++i) {
        const std::string entry = name + "." + std::to_string(i);
        bool known = false;
        for (const Row& row : kRows) known = known || entry == row.name;
        if (!known) break;
        values.push_back(get(entry));
    }
    return values;
}

std::string DeploymentSettings::catalogueServiceHost(Environment environment) {
    switch (environment) {
        case Environment::Stage: return get(kCatalogueHostStage);
        case Environment::QualityEngineering: return get(kCatalogueHostQE);
        case Environment::Production: break;
    }
    return get(kCatalogueHostProduction);
}

std::string DeploymentSettings::catalogueCdnHost(Environment environment) {
    switch (environment) {
        case Environment::Stage: return get(kCdnHostStage);
        case Environment::QualityEngineering: return get(kCdnHostQE);
        case Environment::Production: break;
    }
    return get(kCdnHostProduction);
}

std::string DeploymentSettings::ingestServiceHost(Environment environment) {
    return get(environment == Environment::Stage ? kIngestHostStage : kIngestHostProduction);
}

void DeploymentSettings::overrideForTesting(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    overrides()[name] = value;
}

void DeploymentSettings::clearOverridesForTesting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    overrides().clear();
}

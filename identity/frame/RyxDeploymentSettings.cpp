#include "identity/frame/RyxDeploymentSettings.h"

#include <map>
#include <mutex>

#include "lf/RyxBuildSecrets.h"
#include "platform/PlatformSettings.h"

namespace tarvo::ryx::internal {

namespace {

constexpr const char* kLocal = "{local}";  // 127.0.0.1:<port> of the local services

struct Row {
    const char* name;
    const char* production;
    const char* test;  // null: as in production
};

// Hosts under the reserved ".example" domain until the project owner
// supplies the deployment's own.
const Row kRows[] = {
    {"ozmRootUrl.1", "https://ozm-dev.tarvo.example", "https://{local}"},
    {"ozmRootUrl.2", "https://ozm-stage.tarvo.example", "https://{local}"},
    {"ozmRootUrl.5", "https://ozm.tarvo.example", "https://{local}"},
    {"ingestRootUrl.1", "https://ingest-dev.tarvo.example", "https://{local}"},
    {"ingestRootUrl.2", "https://ingest-stage.tarvo.example", "https://{local}"},
    {"ingestRootUrl.5", "https://ingest.tarvo.example", "https://{local}"},
    {"delegatedRootUrl.1", "https://delegated-dev.tarvo.example", "https://{local}"},
    {"delegatedRootUrl.2", "https://delegated-stage.tarvo.example", "https://{local}"},
    {"delegatedRootUrl.5", "https://delegated.tarvo.example", "https://{local}"},
    {"veskoRootUrl.1", "https://vesko-dev.tarvo.example", "https://{local}"},
    {"veskoRootUrl.2", "https://vesko-stage.tarvo.example", "https://{local}"},
    {"veskoRootUrl.5", "https://vesko.tarvo.example", "https://{local}"},
    {"defaultClientId.1", "lumenfield_installer_dev", nullptr},
    {"defaultClientId.2", "lumenfield_installer_stage", nullptr},
    {"defaultClientId.3", "lumenfield_installer_dev", nullptr},
    {"defaultClientId.4", "lumenfield_installer_stage", nullptr},
    {"defaultClientId.5", "lumenfield_installer", nullptr},
    {"defaultClientScope.1", "openid,profile,email,offline_access", nullptr},
    {"defaultClientScope.2", "openid,profile,email,offline_access", nullptr},
    {"defaultClientScope.3", "openid,profile,email,offline_access", nullptr},
    {"defaultClientScope.4", "openid,profile,email,offline_access", nullptr},
    {"defaultClientScope.5", "openid,profile,email,offline_access", nullptr},
    {"defaultClientSecret.1", LF_RYX_CLIENT_SECRET_1, "test-client-secret-1"},
    {"defaultClientSecret.2", LF_RYX_CLIENT_SECRET_2, "test-client-secret-2"},
    {"defaultClientSecret.3", LF_RYX_CLIENT_SECRET_3, "test-client-secret-3"},
    {"defaultClientSecret.4", LF_RYX_CLIENT_SECRET_4, "test-client-secret-4"},
    {"defaultClientSecret.5", LF_RYX_CLIENT_SECRET_5, "test-client-secret-5"},
    // Not a secret: every program of the suite holds it so that they share
    // the item files; the folder's mode 0700 is what keeps others out.
    {"fileStoreKey", "LfSuite-SharedItemFiles-v1-2F7Q9", nullptr},
    // Identifies the SDK to the ingestion service; the same for every upload.
    {"ingestApiKey", "lf-ryx-desktop-ingest-3Hq8Z", nullptr},
    // The same origin as the installer's own settings, which the SDK does not link.
    {"installerWebOrigin", "https://installer.tarvo.example/o/", "https://{local}/o/"},
    // Comma-separated paths of the applications that the access lists of
    // keychain items name as sharing them; none by default.
    {"sharedItemsApplications", "", nullptr},
};

std::mutex g_mutex;
std::map<std::string, std::string>& overrides() {
    static std::map<std::string, std::string> map;
    return map;
}

std::string localAddress() {
    std::string port = platform::PlatformSettings::env("TRV_SERVICES_PORT", "8443");
    if (port.empty()) port = "8443";
    for (char c : port) {
        if (c < '0' || c > '9') {
            port = "8443";
            break;
        }
    }
    return "127.0.0.1:" + port;
}

const Row* findRow(const std::string& name) {
    for (const Row& row : kRows) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

}  // namespace

bool RyxDeploymentSettings::isTestProfile() {
    return platform::PlatformSettings::env("TRV_DEPLOYMENT") == "test";
}

std::string RyxDeploymentSettings::get(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = overrides().find(name);
        if (it != overrides().end()) return it->second;
    }
    const Row* row = findRow(name);
    if (!row) return "";
    if (!row->test || !isTestProfile()) return row->production;
    std::string value = row->test;
    const std::string token = kLocal;
    auto at = value.find(token);
    if (at != std::string::npos) value.replace(at, token.size(), localAddress());
    return value;
}

bool RyxDeploymentSettings::get(const char* name, int environment, std::string& value) {
    const std::string row = std::string(name) + "." + std::to_string(environment);
    if (!findRow(row)) return false;
    value = get(row);
    return true;
}

void RyxDeploymentSettings::overrideForTesting(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    overrides()[name] = value;
}

void RyxDeploymentSettings::clearOverridesForTesting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    overrides().clear();
}

}  // namespace tarvo::ryx::internal

#pragma once

#include <string>

namespace tarvo::ryx::internal {

// The identity SDK's values that belong to a deployment rather than to the
// code: the service roots per environment and the default sign-in client
// credentials. One table, made like the installer's own deployment settings
// (which the SDK does not link).
//
// Profiles: production (the defaults) and, with TRV_DEPLOYMENT=test, a test
// profile that points every root at https://127.0.0.1:<TRV_SERVICES_PORT>
// (8443 when unset or not a number) and uses dummy client secrets. The
// production secrets come with the build (cmake/LfRyxSecrets.cmake) and are
// empty unless the builder supplies them. Tests may override single values
// in-process.
class RyxDeploymentSettings {
public:
    // Row names; a per-environment row is "<name>.<environment>".
    static constexpr const char* kOzmRootUrl = "ozmRootUrl";                    // environments 1, 2, 5
    static constexpr const char* kIngestRootUrl = "ingestRootUrl";              // environments 1, 2, 5
    static constexpr const char* kDelegatedRootUrl = "delegatedRootUrl";        // environments 1, 2, 5
    static constexpr const char* kVeskoRootUrl = "veskoRootUrl";                // environments 1, 2, 5
    static constexpr const char* kDefaultClientId = "defaultClientId";          // environments 1 to 5
    static constexpr const char* kDefaultClientScope = "defaultClientScope";    // environments 1 to 5
    static constexpr const char* kDefaultClientSecret = "defaultClientSecret";  // environments 1 to 5
    // The file store's 32-character cipher key, shared with the suite's
    // other programs that read and write the same item files.
    static constexpr const char* kFileStoreKey = "fileStoreKey";
    // The key that authenticates every telemetry upload (never logged).
    static constexpr const char* kIngestApiKey = "ingestApiKey";
    // The installer's web origin (ending in "/"); the sign-in pages end below it.
    static constexpr const char* kInstallerWebOrigin = "installerWebOrigin";
    // The applications (comma-separated) given every access list of a keychain item.
    static constexpr const char* kSharedItemsApplications = "sharedItemsApplications";

    // The value of the active profile (or its override).
    static std::string get(const std::string& name);
    // The row "<name>.<environment>"; false with value untouched when the table has no such row.
    static bool get(const char* name, int environment, std::string& value);
    static bool isTestProfile();

    // For tests: replaces one value until cleared.
    static void overrideForTesting(const std::string& name, const std::string& value);
    static void clearOverridesForTesting();
};

}  // namespace tarvo::ryx::internal

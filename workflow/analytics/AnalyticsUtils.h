#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace AMBRELUtils {
namespace AnalyticsUtils {

// The workflow-id files of the user's maker folder.
enum WorkflowIdType : int32_t { kLbsWorkflowId = 0, kInstallerLbsWorkflowId = 1, kLoggedOutGuid = 2 };

// "Mac-x86:64" on Intel, "Mac-ARM-x86:64" on ARM in a 64-bit process, else "NA".
std::string GetSourcePlatform();

}  // namespace AnalyticsUtils
}  // namespace AMBRELUtils

namespace AnalyticsFramework {

// Where the analytics code gets its clock, identifiers and machine facts;
// one table that tests replace for golden texts.
struct AnalyticsSources {
    // Milliseconds since the epoch.
    int64_t (*nowMs)();
    // A new GUID: 36 upper-case characters without braces.
    bool (*guid)(std::string& out);
    // A new UUID without braces; false when none can be made.
    bool (*uuid)(std::string& out);
    bool (*cpuDetails)(std::map<std::string, std::string>& details);
};
AnalyticsSources& analyticsSources();
AnalyticsSources defaultAnalyticsSources();

// Local time as 2024-05-01T13:45:12.345+02:00; replaces out.
void getCurrentTimeStr(std::string& out);
// At most size-1 characters and a terminating zero; true when src is not empty.
bool copyStr(char* dest, int size, const char* src);
// Nothing to do on this platform.
void initializeCOM();
void unInitializeCOM();
// A new GUID in lower case.
bool getGUIDString(std::string& out);
// The console user's maker folder (made when missing) and the file of the
// type; any other type gives the folder alone. "" when it cannot be made.
std::string getWorkflowIDfilePath(AMBRELUtils::AnalyticsUtils::WorkflowIdType type);
// The braced id kept in the file of the type: its first 38 characters, or a
// new id written there when the file is missing or shorter.
std::string fetchWorkflowID(AMBRELUtils::AnalyticsUtils::WorkflowIdType type);

}  // namespace AnalyticsFramework

#include "workflow/analytics/AnalyticsUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/zebOSUtilities.h"
#include "platform/FdIO.h"
#include "utils/FileUtils.h"
#include "utils/HardwareUtils.h"
#include "utils/OSUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/StringUtils.h"
#include "utils/SwitchToLoginUser.h"

namespace AMBRELUtils {
namespace AnalyticsUtils {

std::string GetSourcePlatform() {
    OSUtils::OSArchitecture architecture{};
    if (!OSUtils::GetCurrentOSArchitecture(architecture)) return "NA";
    if (architecture == OSUtils::kIntel) return "Mac-x86:64";
    if (architecture == OSUtils::kAppleSilicon && ProcessUtils::isCurrentProcess64bit()) return "Mac-ARM-x86:64";
    return "NA";
}

}  // namespace AnalyticsUtils
}  // namespace AMBRELUtils

namespace AnalyticsFramework {

namespace {

const size_t kWorkflowIdLength = 38;
const char* const kDefaultWorkflowId = "{WDEFAULT-D7CA-4F31-B4C0-15DB86C98250}";

int64_t systemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// At most the id's length from a plain file, never following a link and
// never waiting on a FIFO or device the user put there.
bool readWorkflowIdFile(const std::string& path, std::string& text) {
    platform::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char buffer[kWorkflowIdLength];
    size_t got = 0;
    while (got < sizeof buffer) {
        ssize_t n = ::read(fd.get(), buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.assign(buffer, got);
    return true;
}

}  // namespace

AnalyticsSources defaultAnalyticsSources() {
    AnalyticsSources s;
    s.nowMs = systemNowMs;
    s.guid = [](std::string& out) { return StringUtils::GUIDString(out); };
    s.uuid = zebOSUtilities::utilGetUUIDString;
    s.cpuDetails = AMBRELUtils::HardwareUtils::CPUUtils::GetCPUDetails;
    return s;
}

AnalyticsSources& analyticsSources() {
    static AnalyticsSources sources = defaultAnalyticsSources();
    return sources;
}

void getCurrentTimeStr(std::string& out) {
    const int64_t ms = analyticsSources().nowMs();
    const time_t seconds = static_cast<time_t>(ms / 1000);
    const int millis = static_cast<int>(ms % 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", stamp, millis, offset < 0 ? '-' : '+',
                  magnitude / 3600, (magnitude % 3600) / 60);
    out = text;
}

bool copyStr(char* dest, int size, const char* src) {
    if (!dest || !src || size <= 0) return false;
    int i = 0;
    for (; i < size - 1 && src[i]; ++i) dest[i] = src[i];
    dest[i] = '\0';
    return src[0] != '\0';
}

void initializeCOM() {}

void unInitializeCOM() {}

bool getGUIDString(std::string& out) {
    if (!analyticsSources().guid(out)) return false;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
}

std::string getWorkflowIDfilePath(AMBRELUtils::AnalyticsUtils::WorkflowIdType type) {
    using AMBRELUtils::FileUtils;
    // Made as the console user, so an elevated run leaves no root-owned folder there.
    AMBRELUtils::SwitchToLoginUser asUser;
    std::string folder;
    if (!FileUtils::CreateDirectoryAtPath(FileUtils::kUserTarvo, folder, true)) return "";
    if (!FileUtils::CreateDirectoryAtPath(FileUtils::kUserTarvoAmbrel, folder, true)) return "";
    switch (type) {
        case AMBRELUtils::AnalyticsUtils::kLbsWorkflowId: FileUtils::AppendPath(folder, "temp_lbs_wid"); break;
        case AMBRELUtils::AnalyticsUtils::kInstallerLbsWorkflowId:
            FileUtils::AppendPath(folder, "temp_ins_lbs_wid");
            break;
        case AMBRELUtils::AnalyticsUtils::kLoggedOutGuid: FileUtils::AppendPath(folder, "logged_out_guid"); break;
    }
    return folder;
}

std::string fetchWorkflowID(AMBRELUtils::AnalyticsUtils::WorkflowIdType type) {
    const std::string path = getWorkflowIDfilePath(type);
    std::string text;
    if (!path.empty() && readWorkflowIdFile(path, text) && text.size() >= kWorkflowIdLength) return text;

    std::string guid, id;
    id = analyticsSources().guid(guid) ? "{" + guid + "}" : kDefaultWorkflowId;
    if (!path.empty()) {
        AMBRELUtils::SwitchToLoginUser asUser;
        // Not reported: the next call simply makes another id.
        AMBRELUtils::FileUtils::CreateFileWithContentAtPath(path, id);
    }
    return id;
}

}  // namespace AnalyticsFramework

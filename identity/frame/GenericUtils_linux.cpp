#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "identity/frame/GenericUtils.h"
#include "identity/platform/OSUtils.h"
#include "platform/PlatformSettings.h"

namespace tarvo::ryx::internal {

namespace {

constexpr const char* kTempDirPrefix = "/tmp/";  // below TRV_ROOT, so tests use a scratch root
constexpr size_t kMaxLine = 65536;               // an override is one short word; never read a huge file

enum class Owner { CallerOnly, CallerOrRoot };

// Opens path without following a final symbolic link and checks the open
// file itself: a regular file of the allowed owner that neither group nor
// others may write. Then its first line (to the first line feed, without it).
bool readTrustedFirstLine(const std::string& path, Owner owner, std::string& line) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const uid_t caller = geteuid();
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !(st.st_uid == caller || (owner == Owner::CallerOrRoot && st.st_uid == 0)) ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        return false;
    }
    std::string text;
    char buffer[4096];
    while (text.size() < kMaxLine) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.find('\n') != std::string::npos) break;
    }
    close(fd);
    const auto end = text.find('\n');
    line = end == std::string::npos ? text : text.substr(0, end);
    return true;
}

}  // namespace

bool GenericUtils::ReadEnvironmentFromCommonLocation(const std::string& fileName, std::string& environment) {
    environment.clear();
    std::string folder;
    if (GetPathTillCommonFilesTarvo(folder) != 0) return false;
    return readTrustedFirstLine(folder + fileName, Owner::CallerOrRoot, environment);
}

bool GenericUtils::ReadEnvironmentFromTempDir(const std::string& fileName, std::string& value) {
    const std::string path = platform::PlatformSettings::get().underRoot(kTempDirPrefix) + fileName;
    return readTrustedFirstLine(path, Owner::CallerOnly, value);
}

bool GenericUtils::GetValueForEnvironmentVariable(const std::string& name, std::string& value) {
    const char* v = std::getenv(name.c_str());
    if (!v) return false;
    value = v;
    return true;
}

int GenericUtils::UtilGetCurrentTime(timeval& time) { return gettimeofday(&time, nullptr); }

bool GenericUtils::GetFormattedTimestamp(std::string& text) {
    timeval now{};
    UtilGetCurrentTime(now);
    const time_t seconds = now.tv_sec;
    struct tm local {};
    localtime_r(&seconds, &local);
    char stamp[256] = {};
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H-%M-%S", &local);
    char out[300];
    std::snprintf(out, sizeof(out), "%s-%.3d", stamp, static_cast<int>(now.tv_usec / 1000));
    text = out;
    return true;
}

}  // namespace tarvo::ryx::internal

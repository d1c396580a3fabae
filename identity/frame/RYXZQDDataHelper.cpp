#include "identity/frame/RYXZQDDataHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "identity/frame/RYXLibFactory.h"
#include "identity/platform/OSUtils.h"
#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"

namespace tarvo::ryx::internal {

const char* const RYXZQDDataHelper::kDeviceIdRelativePath = "/Tarvo/AMBREL/temp_lbs_wid";

namespace {

// The file lies in the user's folder: a root process reads it only when the
// console user owns it, so a link or hard link to another file cannot put
// that file's bytes into telemetry; a FIFO or device is never opened for reading.
bool readDeviceIdPrefix(const std::string& path, size_t length, std::string& out) {
    platform::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (geteuid() == 0) {
        const auto& settings = platform::PlatformSettings::get();
        if (settings.consoleUser().empty() || st.st_uid != settings.consoleUid()) return false;
    }
    std::string text(length, '\0');
    size_t have = 0;
    while (have < length) {
        const ssize_t n = ::read(fd.get(), &text[have], length - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    text.resize(have);
    out = std::move(text);
    return true;
}

}  // namespace

RYXZQDDataHelper::RYXZQDDataHelper() { InitZQDDeviceID(); }

void RYXZQDDataHelper::InitZQDDeviceID() {
    std::string folder;
    std::string content;
    if (GetUserAppDataFolderPath(folder) == 0 &&
        readDeviceIdPrefix(folder + kDeviceIdRelativePath, kDeviceIdLength, content) &&
        content.size() >= kDeviceIdLength) {
        mDeviceId = content;
        mStatus = 0;
        return;
    }
    mStatus = 1;
}

uint32_t RYXZQDDataHelper::GetZQDDeviceID(std::string& id) {
    try {
        if (RYXLibFactory::GetAppState() == RYXLibFactory::kStateShutdown()) return 1;
        std::shared_ptr<RYXZQDDataHelper> helper = RYXLibFactory::GetZQDHelperInstance();
        if (!helper) return 1;
        id = helper->mDeviceId;
        return static_cast<uint32_t>(helper->mStatus);
    } catch (...) {
        return 1;
    }
}

}  // namespace tarvo::ryx::internal

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>

#include "platform/MainBundle.h"
#include "platform/MountTable.h"
#include "platform/PlatformSettings.h"
#include "platform/PropertyList.h"
#include "platform/Subprocess.h"
#include "utils/FileUtils.h"
#include "utils/LibraryLog.h"
#include "utils/OSUtils.h"
#include "utils/QVBSUtils.h"

namespace AMBRELUtils {

namespace {

const char* const kComponent = "FileUtils";
constexpr uint64_t kTrailerSize = 512;

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string standardised(std::string p) {
    FileUtils::ConvertPathToOSPath(p);
    return p;
}

std::string lastComponent(const std::string& path) {
    std::string name;
    FileUtils::GetFileNameFromPath(path, name);
    return name;
}

// The disk-image tool's list of attached images.
bool imageList(ambrel::Logger* logger, bool withErrors, bool reportExit, platform::PlistValue& list) {
    std::string output;
    int status = 1;
    bool ran = platform::Subprocess::run({platform::PlatformSettings::get().hdiutilTool(), "info", "-plist"}, status,
                                         &output, withErrors);
    if (reportExit && (!ran || status != 0)) {
        LibLog(logger, 50, kComponent, "Error Failed to find the already mounted location ....");
        return false;
    }
    if (!ran) return false;
    return platform::PropertyList::parse(output, list) && list.isDictionary() && list.get("images") &&
           list.get("images")->isArray();
}

bool sameFileBytes(const std::string& a, const std::string& b) {
    int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool equal = fa >= 0 && fb >= 0;
    static thread_local char ba[65536], bb[65536];
    while (equal) {
        ssize_t na = read(fa, ba, sizeof ba);
        ssize_t nb = read(fb, bb, sizeof bb);
        if (na != nb || na < 0) {
            equal = false;
        } else if (na == 0) {
            break;
        } else {
            equal = std::equal(ba, ba + na, bb);
        }
    }
    if (fa >= 0) close(fa);
    if (fb >= 0) close(fb);
    return equal;
}

std::vector<std::string> sortedNames(const std::string& dir, bool& ok) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
    ok = !ec;
    std::sort(names.begin(), names.end());
    return names;
}

// Whether two items hold the same contents (types, bytes, link targets, names).
bool sameContents(const std::string& a, const std::string& b, int depth = 0) {
    struct stat sa, sb;
    if (depth > 64 || lstat(a.c_str(), &sa) != 0 || lstat(b.c_str(), &sb) != 0) return false;
    if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    if (S_ISLNK(sa.st_mode)) {
        char ta[4096], tb[4096];
        ssize_t na = readlink(a.c_str(), ta, sizeof ta), nb = readlink(b.c_str(), tb, sizeof tb);
        return na >= 0 && na == nb && std::equal(ta, ta + na, tb);
    }
    if (S_ISREG(sa.st_mode)) return sa.st_size == sb.st_size && sameFileBytes(a, b);
    if (!S_ISDIR(sa.st_mode)) return false;
    bool okA = false, okB = false;
    std::vector<std::string> na = sortedNames(a, okA), nb = sortedNames(b, okB);
    if (!okA || !okB || na != nb) return false;
    for (const std::string& n : na)
        if (!sameContents(a + "/" + n, b + "/" + n, depth + 1)) return false;
    return true;
}

}  // namespace

bool FileUtils::MountDmgAtPath(const std::string& image, std::string& wanted, std::string& mountPath, bool,
                               bool& mountedNow, ambrel::Logger* logger) {
    int status = 1;
    bool ran = platform::Subprocess::run({platform::PlatformSettings::get().hdiutilTool(), "attach", image, "-noverify",
                                          "-noautoopen", "-nobrowse", "-noautofsck", "-readonly", "-quiet",
                                          "-mountpoint", wanted},
                                         status);
    if (ran && status == 0) {
        mountPath = wanted;
        mountedNow = true;
        return !mountPath.empty();
    }
    LibLog(logger, 50, kComponent, "NOTE Failed to mount the package dmg. checking if already mounted...");
    mountPath = "";
    platform::PlistValue list;
    if (!imageList(logger, false, true, list)) return false;
    const std::string wantedImage = standardised(image);
    for (const platform::PlistValue& entry : list.get("images")->items) {
        const platform::PlistValue* path = entry.get("image-path");
        if (!path || !path->isString() || standardised(path->text) != wantedImage) continue;
        const platform::PlistValue* entities = entry.get("system-entities");
        if (entities && entities->isArray()) {
            for (const platform::PlistValue& entity : entities->items) {
                const platform::PlistValue* point = entity.get("mount-point");
                if (point && point->isString()) {
                    mountPath = point->text;
                    mountedNow = false;
                    break;
                }
            }
        }
        break;
    }
    return !mountPath.empty();
}

bool FileUtils::UnmountDmgAtPath(const std::string& mountPoint, ambrel::Logger* logger) {
    int status = 1;
    if (platform::Subprocess::run({platform::PlatformSettings::get().hdiutilTool(), "detach", mountPoint, "-quiet"},
                                  status) &&
        status == 0)
        return true;
    LibLog(logger, 50, kComponent, "Error Failed to unmount");
    return false;
}

bool FileUtils::GetDmgPathFromMountPath(const std::string& mountOrDevice, std::string& imagePath) {
    if (mountOrDevice.empty()) return false;
    LibLog(nullptr, 30, kComponent, "DMGMount path is %s ", mountOrDevice.c_str());
    platform::PlistValue list;
    if (!imageList(nullptr, true, false, list)) return false;
    for (const platform::PlistValue& entry : list.get("images")->items) {
        const platform::PlistValue* entities = entry.get("system-entities");
        if (!entities || !entities->isArray()) continue;
        for (const platform::PlistValue& entity : entities->items) {
            const platform::PlistValue* point = entity.get("mount-point");
            const platform::PlistValue* dev = entity.get("dev-entry");
            if ((point && point->text == mountOrDevice) || (dev && dev->text == mountOrDevice)) {
                const platform::PlistValue* path = entry.get("image-path");
                imagePath = path ? path->text : "";
                return true;
            }
        }
    }
    return false;
}

bool FileUtils::GetMountPathForTranslocatedApp(const std::string&, std::string&) { return false; }

bool FileUtils::GetSelfDmgPath(const std::string& source, std::string& imagePath, std::string& mountPath) {
    std::string app = platform::MainBundle::bundlePath();
    LibLog(nullptr, 30, kComponent, "getSelfDmgPath sourcePathValue: %s appPath: %s ", source.c_str(), app.c_str());
    if (!source.empty()) {
        std::string name = lastComponent(app);
        app = source;
        AppendPath(app, name);
    }
    const std::string volumes = platform::PlatformSettings::get().underRoot("/Volumes");
    OSUtils::OSVersion os, v1012{10, 12, 0};
    OSUtils::GetCurrentOSVersion(os);
    const bool old = OSUtils::CompareOSVersion(os, v1012) < 0;
    if (!startsWith(app, volumes) && old) {
        imagePath = "";
        return false;
    }
    for (const platform::MountTable::Volume& v : platform::MountTable::volumes()) {
        std::string p1 = v.path;
        if (p1.empty() || p1.back() != '/') p1 += "/";
        if (!startsWith(v.path, volumes + "/")) continue;
        bool match = old ? startsWith(app, p1) : sameContents(app, p1 + lastComponent(app));
        if (!match) continue;
        if (v.removableKnown && v.removable) {
            mountPath = v.path;
            if (GetDmgPathFromMountPath(v.path, imagePath)) return true;
        }
        imagePath = "";
        return false;
    }
    imagePath = "";
    return false;
}

bool FileUtils::GetEmbeddedDataFromDMG(const std::string& image, std::string& text) {
    LibLog(nullptr, 30, kComponent, "Mounted DMG path : %s", image.c_str());
    int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LibLog(nullptr, 50, kComponent, "Unable to read DMG file from path: %s", image.c_str());
        return false;
    }
    struct stat st;
    unsigned char trailer[kTrailerSize];
    bool ok = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= kTrailerSize &&
              pread(fd, trailer, kTrailerSize, st.st_size - static_cast<off_t>(kTrailerSize)) ==
                  static_cast<ssize_t>(kTrailerSize);
    if (!ok) {
        close(fd);
        return false;
    }
    auto be64 = [&](size_t at) {
        uint64_t v = 0;
        for (size_t i = 0; i < 8; ++i) v = (v << 8) | trailer[at + i];
        return v;
    };
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t offset = be64(216);
    // The trailer is outside input: its range is clamped to the file.
    if (offset >= size) {
        close(fd);
        return false;
    }
    const uint64_t declared = be64(224);
    // A length whose buffer of length + 1 bytes cannot exist, or a range past
    // the end of any file.
    if (declared == UINT64_MAX || declared > UINT64_MAX - offset) {
        close(fd);
        return false;
    }
    const uint64_t length = std::min(declared, size - offset);
    std::string buffer;
    try {
        buffer.assign(static_cast<size_t>(length) + 1, '\0');
    } catch (const std::bad_alloc&) {
        close(fd);
        return false;
    }
    uint64_t got = 0;
    while (got < length) {
        ssize_t n = pread(fd, &buffer[got], static_cast<size_t>(length - got), static_cast<off_t>(offset + got));
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
    }
    close(fd);
    buffer.resize(static_cast<size_t>(got));
    text = buffer.substr(0, buffer.find('\0'));
    return true;
}

}  // namespace AMBRELUtils

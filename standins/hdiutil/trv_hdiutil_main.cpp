// trv-hdiutil: the disk-image tool of the Linux build. An image is a folder
// (bound read-only at the mount point, or copied when binding is not
// allowed) or a tar archive (extracted there). Attached images are kept in
// a state file that "info -plist" prints like the macOS tool does.
//
//   trv-hdiutil attach <image> [options] -mountpoint <folder>
//   trv-hdiutil detach <mount point | dev entry> [-quiet] [-force]
//   trv-hdiutil info -plist
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DiskImageState.h"
#include "platform/Subprocess.h"

namespace fs = std::filesystem;
using platform::DiskImageState;

namespace {

bool quiet = false;

int fail(const std::string& message) {
    if (!quiet) fprintf(stderr, "trv-hdiutil: %s\n", message.c_str());
    return 1;
}

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string realPath(const std::string& p) {
    std::error_code ec;
    fs::path r = fs::canonical(p, ec);
    return ec ? p : r.string();
}

bool usable(const std::string& s) { return !s.empty() && s.find_first_of("\t\n") == std::string::npos; }

int attach(const std::vector<std::string>& args) {
    std::string image, mountPoint;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-mountpoint" && i + 1 < args.size()) {
            mountPoint = args[++i];
        } else if (args[i] == "-quiet") {
            quiet = true;
        } else if (!args[i].empty() && args[i][0] != '-' && image.empty()) {
            image = args[i];
        }
    }
    if (!usable(image) || !usable(mountPoint)) return fail("attach needs an image and -mountpoint");
    struct stat st;
    if (stat(image.c_str(), &st) != 0) return fail("no such image: " + image);
    image = realPath(image);

    int lock = DiskImageState::lock();
    if (lock < 0) return fail("cannot lock the state file " + DiskImageState::path());
    std::vector<DiskImageState::Image> images;
    DiskImageState::load(images);
    for (const auto& i : images) {
        if (i.imagePath == image || i.mountPoint == mountPoint) {
            DiskImageState::unlock(lock);
            return fail("image or mount point already attached");
        }
    }
    std::error_code ec;
    fs::create_directories(mountPoint, ec);
    if (ec || !fs::is_empty(mountPoint, ec)) {
        DiskImageState::unlock(lock);
        return fail("mount point is not an empty folder: " + mountPoint);
    }
    mountPoint = realPath(mountPoint);
    std::string kind;
    if (S_ISDIR(st.st_mode)) {
        if (mount(image.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0) {
            mount(nullptr, mountPoint.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
            kind = "bind";
        } else {
            fs::copy(image, mountPoint, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            kind = "copy";
        }
    } else {
        int status = 1;
        if (!platform::Subprocess::run({"tar", "-xf", image, "-C", mountPoint, "--no-same-owner"}, status) ||
            status != 0)
            ec = std::make_error_code(std::errc::invalid_argument);
        kind = "tar";
    }
    if (ec) {
        fs::remove_all(mountPoint, ec);
        DiskImageState::unlock(lock);
        return fail("could not attach " + image);
    }
    int n = 2;
    for (bool taken = true; taken; ++n) {
        taken = false;
        for (const auto& i : images) taken = taken || i.devEntry == "/dev/trvdisk" + std::to_string(n);
        if (!taken) break;
    }
    images.push_back({image, mountPoint, "/dev/trvdisk" + std::to_string(n), kind});
    bool saved = DiskImageState::save(images);
    DiskImageState::unlock(lock);
    if (!saved) return fail("cannot write the state file " + DiskImageState::path());
    if (!quiet) printf("/dev/trvdisk%d\t\t%s\n", n, mountPoint.c_str());
    return 0;
}

int detach(const std::vector<std::string>& args) {
    std::string target;
    for (const std::string& a : args) {
        if (a == "-quiet") quiet = true;
        else if (!a.empty() && a[0] != '-' && target.empty()) target = a;
    }
    if (target.empty()) return fail("detach needs a mount point or device");
    int lock = DiskImageState::lock();
    if (lock < 0) return fail("cannot lock the state file");
    std::vector<DiskImageState::Image> images;
    DiskImageState::load(images);
    std::string real = realPath(target);
    for (size_t k = 0; k < images.size(); ++k) {
        const auto& i = images[k];
        if (i.mountPoint != target && i.mountPoint != real && i.devEntry != target) continue;
        std::error_code ec;
        if (i.kind == "bind" && umount2(i.mountPoint.c_str(), 0) != 0) {
            DiskImageState::unlock(lock);
            return fail("could not unmount " + i.mountPoint + ": " + strerror(errno));
        }
        if (i.kind == "bind") {
            fs::remove(i.mountPoint, ec);
        } else {
            fs::remove_all(i.mountPoint, ec);
        }
        images.erase(images.begin() + static_cast<long>(k));
        bool saved = DiskImageState::save(images);
        DiskImageState::unlock(lock);
        return saved ? 0 : fail("cannot write the state file");
    }
    DiskImageState::unlock(lock);
    return fail("no image attached at " + target);
}

int info() {
    std::vector<DiskImageState::Image> images;
    DiskImageState::load(images);
    printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>images</key>\n\t<array>\n");
    for (const auto& i : images) {
        printf("\t\t<dict>\n\t\t\t<key>image-path</key>\n\t\t\t<string>%s</string>\n", xmlEscape(i.imagePath).c_str());
        printf("\t\t\t<key>system-entities</key>\n\t\t\t<array>\n\t\t\t\t<dict>\n");
        printf("\t\t\t\t\t<key>dev-entry</key>\n\t\t\t\t\t<string>%s</string>\n", xmlEscape(i.devEntry).c_str());
        printf("\t\t\t\t\t<key>mount-point</key>\n\t\t\t\t\t<string>%s</string>\n", xmlEscape(i.mountPoint).c_str());
        printf("\t\t\t\t</dict>\n\t\t\t</array>\n\t\t</dict>\n");
    }
    printf("\t</array>\n</dict>\n</plist>\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return fail("usage: trv-hdiutil attach|detach|info ...");
    std::string verb = args[0];
    args.erase(args.begin());
    if (verb == "attach") return attach(args);
    if (verb == "detach") return detach(args);
    if (verb == "info") return info();
    return fail("unknown verb " + verb);
}

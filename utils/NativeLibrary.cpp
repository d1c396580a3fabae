#include "utils/NativeLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>

#include "platform/FdIO.h"

#include "utils/LibraryLog.h"

namespace AMBRELUtils {

NativeLibrary::~NativeLibrary() { unloadLibrary(); }

bool NativeLibrary::loadLibraryWithPath(const std::string& path) {
    if (handle_) return true;
    handle_ = dlopen(path.c_str(), RTLD_NOW);
    if (!handle_) {
        const char* why = dlerror();
        LF_LIBLOG(40, "NativeLibrary", "Unable to load library at path: %s. Error: %s", path.c_str(),
                  why ? why : "");
        return false;
    }
    return true;
}

namespace {

// The device and inode of the file mapped at address, from /proc/self/maps.
bool mappedFile(const void* address, dev_t& device, ino_t& inode) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0, node = 0;
        unsigned int major = 0, minor = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %x:%x %llu", &from, &to, &major, &minor, &node) != 5)
            continue;
        if (at < from || at >= to) continue;
        device = makedev(major, minor);
        inode = static_cast<ino_t>(node);
        return node != 0;
    }
    return false;
}

// Whether the loaded object is the file open at fd.
bool isFileOf(void* handle, int fd) {
    struct link_map* map = nullptr;
    struct stat st;
    dev_t device = 0;
    ino_t inode = 0;
    return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_ld && fstat(fd, &st) == 0 &&
           mappedFile(map->l_ld, device, inode) && device == st.st_dev && inode == st.st_ino;
}

}  // namespace

NativeLibrary::DescriptorLoad NativeLibrary::loadLibraryFromDescriptor(int fd) {
    if (handle_) {
        if (fd >= 0) close(fd);
        return DescriptorLoad::kLoaded;
    }
    if (fd < 0) return DescriptorLoad::kFailed;
    fd_ = fd;
    if (!loadLibraryWithPath(platform::DescriptorPath(fd))) {
        releaseDescriptor();
        return DescriptorLoad::kFailed;
    }
    if (!isFileOf(handle_, fd)) {
        unloadLibrary();
        return DescriptorLoad::kNotThatFile;
    }
    return DescriptorLoad::kLoaded;
}

// Closes the descriptor once no object is loaded under its name; while one
// is (it cannot be unloaded), the descriptor stays open for good.
void NativeLibrary::releaseDescriptor() {
    if (fd_ < 0) return;
    void* still = dlopen(platform::DescriptorPath(fd_).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (still) {
        dlclose(still);
    } else {
        close(fd_);
    }
    fd_ = -1;
}

void* NativeLibrary::getMethodHandle(const char* symbol) {
    if (!handle_ || !symbol) return nullptr;
    return dlsym(handle_, symbol);
}

bool NativeLibrary::unloadLibrary() {
    if (!handle_ || dlclose(handle_) != 0) return false;
    handle_ = nullptr;
    releaseDescriptor();
    return true;
}

}  // namespace AMBRELUtils

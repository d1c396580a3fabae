#pragma once

#include <string>

namespace AMBRELUtils {

// One dynamic library loaded by path; the holder owns it and unloads it when destroyed.
class NativeLibrary {
public:
    NativeLibrary() = default;
    ~NativeLibrary();
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;

    bool loadLibraryWithPath(const std::string& path);

    // How a load from an open descriptor ended.
    enum class DescriptorLoad { kLoaded, kFailed, kNotThatFile };
    // Loads the library open at fd, which the holder takes over. The loader
    // knows the object only by the name "/proc/self/fd/<fd>" and hands back
    // an object already loaded under that name, so the descriptor stays open
    // while the object may be in the process (for good once it cannot be
    // unloaded) and no later descriptor reuses the number. The object loaded
    // must be the descriptor's file: the mapping of its dynamic section has
    // the descriptor's device and inode; any other is unloaded again
    // (kNotThatFile).
    DescriptorLoad loadLibraryFromDescriptor(int fd);
    void* getMethodHandle(const char* symbol);
    bool isLoaded() const { return handle_ != nullptr; }
    bool unloadLibrary();

private:
    void releaseDescriptor();

    void* handle_ = nullptr;
    int fd_ = -1;  // the descriptor the library was loaded from
};

}  // namespace AMBRELUtils

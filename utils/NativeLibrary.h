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
    void* getMethodHandle(const char* symbol);
    bool isLoaded() const { return handle_ != nullptr; }
    bool unloadLibrary();

private:
    void* handle_ = nullptr;
};

}  // namespace AMBRELUtils

#include "utils/NativeLibrary.h"

#include <dlfcn.h>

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

void* NativeLibrary::getMethodHandle(const char* symbol) {
    if (!handle_ || !symbol) return nullptr;
    return dlsym(handle_, symbol);
}

bool NativeLibrary::unloadLibrary() {
    if (!handle_ || dlclose(handle_) != 0) return false;
    handle_ = nullptr;
    return true;
}

}  // namespace AMBRELUtils

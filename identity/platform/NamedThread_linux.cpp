#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "identity/platform/NamedThread.h"

namespace tarvo::ryx::internal {

namespace {

// Linux keeps 15 bytes of a thread's name.
const size_t kOsNameBytes = 15;
const char kThreadPrefix[] = "TarvoRyxThread";  // 14 characters

void SetOsName(std::string name) {
    if (name.size() > kOsNameBytes) name.resize(kOsNameBytes);
    pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace

namespace debugging {

std::string GetThreadName() {
    char buffer[65] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return std::string();
    return buffer;
}

std::string SetThreadName(std::string name) {
    const std::string previous = GetThreadName();
    if (name.empty()) {
        std::ostringstream id;
        id << reinterpret_cast<const void*>(pthread_self());
        name = kThreadPrefix + id.str();
    }
    SetOsName(name);
    return previous;
}

void ResetThreadName(std::string name) { SetOsName(std::move(name)); }

}  // namespace debugging

void StartDetachedNamedThread(std::function<void()> work, std::string name) {
    std::thread thread([work = std::move(work), name = std::move(name)]() mutable {
        const std::string previous = debugging::SetThreadName(name);
        try {
            if (work) work();
        } catch (...) {
        }
        debugging::ResetThreadName(previous);
    });
    thread.detach();
}

uint64_t GetCurrentThreadSystemId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

}  // namespace tarvo::ryx::internal

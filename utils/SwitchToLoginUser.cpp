#include "utils/SwitchToLoginUser.h"

#include <unistd.h>

#include <mutex>

#include "platform/PlatformSettings.h"

namespace {

constexpr uint32_t kNothingSaved = 0xFFFFFFFF;

// "SwitchToLoginUserCriticalSection": created once, kept for the process's life.
std::recursive_mutex& switchLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex();
    return *lock;
}

uint32_t enter() {
    const auto& settings = platform::PlatformSettings::get();
    if (settings.consoleUser().empty()) return kNothingSaved;
    uid_t current = geteuid();
    if (settings.consoleUid() == current) return kNothingSaved;
    // A refused switch leaves the process as it was; the restore is still tried.
    (void)seteuid(settings.consoleUid());
    return current;
}

void leave(uint32_t saved) {
    if (saved != kNothingSaved) (void)seteuid(static_cast<uid_t>(saved));
}

}  // namespace

namespace AMBRELUtils {

SwitchToLoginUser::SwitchToLoginUser() : savedUid_(kNothingSaved) {
    switchLock().lock();
    savedUid_ = enter();
}

SwitchToLoginUser::~SwitchToLoginUser() {
    leave(savedUid_);
    switchLock().unlock();
}

}  // namespace AMBRELUtils

SwitchUserContextToLoginUser::SwitchUserContextToLoginUser() : savedUid_(enter()) {}

SwitchUserContextToLoginUser::~SwitchUserContextToLoginUser() { leave(savedUid_); }

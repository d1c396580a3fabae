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

struct Saved {
    uint32_t uid = kNothingSaved;
    uint32_t gid = kNothingSaved;
};

Saved enter() {
    Saved saved;
    const auto& settings = platform::PlatformSettings::get();
    if (settings.consoleUser().empty()) return saved;
    uid_t current = geteuid();
    if (settings.consoleUid() == current) return saved;
    saved.uid = current;
    saved.gid = getegid();
    // The group first: once the effective user is not root it can no longer
    // be changed. A refused switch leaves the process as it was; the restore
    // is still tried.
    (void)!setegid(settings.consoleGid());
    (void)!seteuid(settings.consoleUid());
    return saved;
}

void leave(const Saved& saved) {
    if (saved.uid == kNothingSaved) return;
    // The user first: only the restored user may set the group back.
    (void)!seteuid(static_cast<uid_t>(saved.uid));
    (void)!setegid(static_cast<gid_t>(saved.gid));
}

}  // namespace

namespace AMBRELUtils {

SwitchToLoginUser::SwitchToLoginUser() : savedUid_(kNothingSaved), savedGid_(kNothingSaved) {
    switchLock().lock();
    const Saved saved = enter();
    savedUid_ = saved.uid;
    savedGid_ = saved.gid;
}

SwitchToLoginUser::~SwitchToLoginUser() {
    leave(Saved{savedUid_, savedGid_});
    switchLock().unlock();
}

}  // namespace AMBRELUtils

SwitchUserContextToLoginUser::SwitchUserContextToLoginUser()
    : savedUid_(kNothingSaved), savedGid_(kNothingSaved) {
    const Saved saved = enter();
    savedUid_ = saved.uid;
    savedGid_ = saved.gid;
}

SwitchUserContextToLoginUser::~SwitchUserContextToLoginUser() { leave(Saved{savedUid_, savedGid_}); }

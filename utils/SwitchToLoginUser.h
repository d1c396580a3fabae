#pragma once

#include <cstdint>

namespace AMBRELUtils {

// Scope in which the console user is the process's effective user and the
// user's primary group its effective group, so that an elevated process
// resolves per-user folders for the person at the console and what it makes
// there belongs to that user and group. The effective ids are process-wide:
// all scopes share one recursive lock, held from entry until both are restored.
class SwitchToLoginUser {
public:
    SwitchToLoginUser();
    ~SwitchToLoginUser();
    SwitchToLoginUser(const SwitchToLoginUser&) = delete;
    SwitchToLoginUser& operator=(const SwitchToLoginUser&) = delete;

    // The effective user id to restore; 0xFFFFFFFF when nothing changed.
    uint32_t savedUid() const { return savedUid_; }
    // The effective group id to restore, set together with savedUid.
    uint32_t savedGid() const { return savedGid_; }

private:
    uint32_t savedUid_;
    uint32_t savedGid_;
};

}  // namespace AMBRELUtils

// The same switch without the lock, for the sign-in profile code. It must not
// be used while another thread is inside a SwitchToLoginUser scope.
class SwitchUserContextToLoginUser {
public:
    SwitchUserContextToLoginUser();
    ~SwitchUserContextToLoginUser();
    SwitchUserContextToLoginUser(const SwitchUserContextToLoginUser&) = delete;
    SwitchUserContextToLoginUser& operator=(const SwitchUserContextToLoginUser&) = delete;

    uint32_t savedUid() const { return savedUid_; }
    uint32_t savedGid() const { return savedGid_; }

private:
    uint32_t savedUid_;
    uint32_t savedGid_;
};

#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// A user's identity as a process takes it on: the primary group and the
// supplementary groups of the account.
struct UserIdentity {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups;
};
// False when no account has that uid.
bool LookUpUser(uid_t uid, UserIdentity& who);

// The user an elevated helper works for: the one the helper tool started it
// for (TRV_REQUESTING_UID), else the real user; -1 when that text is no uid.
uid_t RequestingUser();
// That user's identity; a user without an account entry counts only when it
// is this process's own.
bool RequestingIdentity(UserIdentity& who);

// Opens path with the rights of that user, not this process's: a folder on
// the way that the user may not enter stays closed. A child process takes on
// the user's identity, opens, and hands the descriptor back. With
// withoutLinks the path is walked as OpenWithoutLinks does (no link
// anywhere on it); else only flags apply. The descriptor, or -1 with error
// saying why. The same user as this process opens directly.
int OpenAsUser(const std::string& path, int flags, uid_t user, std::string& error, bool withoutLinks = false);

// The user may write into (and enter) the folder open at fd, judged by its
// owner, group and mode against the user's identity (root always may).
bool UserCanWriteFolder(int fd, const UserIdentity& who);

}  // namespace platform

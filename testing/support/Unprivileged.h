#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace lftest {

// The user and group an unprivileged child runs as: "nobody" and its group.
uid_t UnprivilegedUid();
gid_t UnprivilegedGid();

// Runs body in a forked child that has given up root for good (supplementary
// groups, group and user, real and effective, set to UnprivilegedUid/Gid) and
// hands back what the body returned: "" when its checks held, else what
// failed. Only a root process can do this: otherwise ran is false and body
// does not run. No GoogleTest assertion may be used inside body.
std::string RunAsUnprivilegedUser(const std::function<std::string()>& body, bool* ran);

}  // namespace lftest

#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Administrator rights on Linux: a process that is root already has them;
// otherwise pkexec (polkit) asks the user. TRV_AUTH_MODE decides the answer
// in tests ("grant" runs privileged commands as the calling user).
// Status codes are those of the macOS authorization services.
enum AuthorizationStatus : int {
    kAuthorizationSuccess = 0,
    kAuthorizationDenied = -60005,
    kAuthorizationCanceled = -60006,
    kAuthorizationInteractionNotAllowed = -60007,
    kAuthorizationInternal = -60008,
    kAuthorizationToolExecuteFailure = -60031,
};

struct AuthorizationRef {
    enum class Way { None, Direct, Pkexec };
    Way way = Way::None;
};

// Asks for the right to act as administrator.
int AuthorizationObtainAdminRight(AuthorizationRef& ref);

// One attempt to make the helper tool run for the installer executable:
// true when its socket answers, at once or after starting it with the rights
// of ref; error tells why not.
bool BlessHelperTool(const AuthorizationRef& ref, const std::string& installer, std::string& error);

// Starts the installer executable with the rights of ref and does not wait
// for it. Only an executable whose bundle carries a valid code signature of
// the build's key is started; the started process learns the calling user
// (TRV_REQUESTING_UID), whose pipes it may then trust.
int AuthorizationExecuteWithPrivileges(const AuthorizationRef& ref, const std::string& path,
                                       const std::vector<std::string>& arguments);

// Starts argv[0] (a path) with this process's environment, standard input
// from /dev/null and, unless requester is (uid_t)-1, TRV_REQUESTING_UID set
// to it in place of any inherited value. The child's pid, -1 when it could
// not be started.
pid_t SpawnWithRequester(const std::vector<std::string>& argv, uid_t requester);

}  // namespace platform

#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Administrator rights on Linux: a process that is root already has them;
// otherwise pkexec (polkit) asks the user. TRV_AUTH_MODE decides the answer
// in tests ("grant" runs privileged commands as the calling user).
// Status codes are those of the macOS authorization services.
enum AuthorizationStatus : int {
    kAuthorizationSuccess = 0,
    kAuthorizationInvalidSet = -60001,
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
// for it, under the same rules as the helper tool: the arguments pass
// AcceptedInstallerArguments (else kAuthorizationInvalidSet), the bundle's
// code signature of the build's key verifies, and the process started is
// StartSignedInstaller's (else kAuthorizationToolExecuteFailure). Under
// pkexec the helper tool makes that start as root (its --start mode). The
// started process learns the calling user (TRV_REQUESTING_UID), whose pipes
// it may then trust. why, when given, receives a refusal's reason, fit for a
// log (it never holds an argument's value).
int AuthorizationExecuteWithPrivileges(const AuthorizationRef& ref, const std::string& path,
                                       const std::vector<std::string>& arguments, std::string* why = nullptr);

// The longest pipe name the two-pipe bridge can use: its FIFOs are
// "/tmp/<name>_IN" and "/tmp/<name>_OUT", one file name each.
const size_t kMaxPipeNameLength = 251;  // NAME_MAX less "_OUT"
// A name the pipe bridge accepts: not empty, no "/", not "." or "..", at
// most kMaxPipeNameLength bytes.
bool IsAcceptedPipeName(const std::string& name);

// What an installer started with administrator rights may be given: exactly
// one argument, "--pipename=" and an accepted pipe name (the elevation
// sends nothing else). False otherwise, with refused set to a text that
// names the refused argument's option name only (the text before "=", or
// that it is no option), never its value.
bool AcceptedInstallerArguments(const std::vector<std::string>& arguments, std::string& refused);

// The outcome of StartSignedInstaller.
enum class InstallerStart {
    Started,
    NotAFile,          // no regular file with one link at the path (a link is never followed)
    NoLease,           // the read lease could not be taken or was broken: a writer has the file open
    SignatureInvalid,  // the bytes and mode at the descriptor are not the bundle's signed executable
    StartFailed,       // the start itself failed (ETXTBSY: a writer waits on the file)
};

// Starts exactly the bytes whose signature was checked. Opens the
// executable once (O_RDONLY|O_NOFOLLOW|O_CLOEXEC), requires a regular file
// with one link, takes a read lease on the descriptor (F_SETLEASE F_RDLCK,
// refused while the file is open for writing anywhere; SIGIO, the lease's
// break notice, is handled), verifies from the descriptor that the bundle's
// signature (of the build's key) seals exactly these bytes and this mode as
// its member, and starts the descriptor (execveat AT_EMPTY_PATH) with
// argv[0] = path and the arguments, standard input from /dev/null, this
// process's environment and, unless requester is (uid_t)-1,
// TRV_REQUESTING_UID. A lease that no longer holds at the start refuses the
// start; the lease is released once the program runs. afterCheck, when set,
// runs between the check and the start (a seam for tests). The child's pid,
// or -1 with outcome and error saying why. The whole bundle's seal is the
// caller's check (codesign::VerifyPinned).
pid_t StartSignedInstaller(const std::string& path, const std::vector<std::string>& arguments,
                           uid_t requester, InstallerStart& outcome, std::string& error,
                           const std::function<void()>& afterCheck = std::function<void()>());

}  // namespace platform

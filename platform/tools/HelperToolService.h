#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>

namespace platform {
namespace helpertool {

// What the privileged helper tool serves: "createProcess" for the one
// installer executable it was started for, asked by an allowed user.
struct ServiceConfig {
    std::string installer;     // canonical path of the installer executable
    std::set<uid_t> allowedUids;
    std::function<void(const std::string&)> log;
    // A seam for tests only (set by the test build of the tool, never by
    // trv-helper-tool itself): called at "copy", after the bundle's
    // signature check and before the dependency copies, and at "start",
    // after the executable's check from its descriptor and before its start.
    std::function<void(const char* point)> pause;
};

// Answers one request XML from a peer with the reply XML.
std::string HandleRequest(const ServiceConfig& config, uid_t peerUid, const std::string& request);

// The reply texts; errCode values of a refusal.
std::string SuccessReply(const std::string& retCode);
std::string FailReply(const std::string& errCode);
enum RefusalCode {
    kPeerNotAllowed = 1,
    kBadRequest = 2,
    kUnknownAction = 3,
    kProcessNotAllowed = 4,
    kSignatureInvalid = 5,
    kDependencyFailed = 6,
    kStartFailed = 7,
};

// Copies a regular file (or a folder of regular files and folders) into
// the folder destination under the folder open at baseFd (the bundle
// folder, reached with OpenWithoutLinks), never following a
// symbolic link on either side: destination is relative, without "." or
// ".." components, and each of its components is walked from baseFd with
// openat(O_DIRECTORY|O_NOFOLLOW) (made when missing); a component that is a
// link or no folder refuses the copy before anything is written. Files are
// made under a temporary name (O_CREAT|O_EXCL|O_NOFOLLOW) and renamed into
// place, all relative to descriptors. The source must be readable by the
// peer, and a file must carry a valid signature made with the pinned key,
// verified on the descriptor it is copied from. Error tells why not.
// HandleRequest accepts one kind of dependency only: "TarvoDAX.dylib" into
// "resources".
bool CopyDependency(const std::string& source, const std::string& destination, int baseFd, bool folder,
                    uid_t peerUid, std::string& error);

}  // namespace helpertool
}  // namespace platform

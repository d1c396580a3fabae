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
// the folder destination under base, never following a symbolic link on
// either side: destination is relative, without "." or ".." components.
// The source must be readable by the peer. Error tells why not.
bool CopyDependency(const std::string& source, const std::string& destination, const std::string& base,
                    bool folder, uid_t peerUid, std::string& error);

}  // namespace helpertool
}  // namespace platform

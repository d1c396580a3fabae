#pragma once

#include <string>

namespace AMBRELUtils {
class CommandLineParser;
}

// Proxy credentials travel to a relaunched copy of the installer in a file
// that only this user can read, never on its command line (which every
// local user can read). The file lies in a fresh 0700 folder under "/tmp"
// named by the option kProxyCredentialsOption; the copy reads it into its
// options and deletes it. Callers that start the installer themselves may
// still pass "--proxyUserName=" and "--proxyPassword=" directly.
namespace ProxyCredentialHandoff {

extern const char* const kProxyCredentialsOption;
extern const char* const kCredentialsFileName;

// True when the options hold a proxy user name or password to hand over.
bool hasCredentials(const AMBRELUtils::CommandLineParser& parser);

// Writes both proxy options into a new private folder; folder is its path.
bool write(const AMBRELUtils::CommandLineParser& parser, std::string& folder);

// The option names a hand-off folder: its credentials go into the parser
// under the two proxy option names, and the file and folder are deleted.
// False (nothing set) when there is no option or the folder or file is not
// this user's private one; a folder that was read is always removed.
bool take(AMBRELUtils::CommandLineParser& parser);

// Removes a hand-off folder that no copy will read.
void discard(const std::string& folder);

}  // namespace ProxyCredentialHandoff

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
// Only the relaunched copy (running from its marked temporary folder) reads
// one, and only a folder directly under the temporary folder, owned by the
// real user, 0700 and not a link, holding a file of that user closed to
// everybody else. False (nothing set) when there is no option, and with a
// log line when any of this fails. A file that passed these checks is
// removed after the read, then the folder when that left it empty; nothing
// else is ever removed.
bool take(AMBRELUtils::CommandLineParser& parser);
// The same with the answer to "is this run the relaunched copy" given.
bool take(AMBRELUtils::CommandLineParser& parser, bool relaunchedCopy);

// Removes a hand-off folder that no copy will read.
void discard(const std::string& folder);

}  // namespace ProxyCredentialHandoff

#pragma once

#include <string>
#include <vector>

namespace tarvo::ryxcontroller {

// The log upload's only access to the user's log folders. Every operation
// opens the file's folder without following a link at its last component
// and then works on the entry itself through that descriptor: a symbolic
// link in a log folder is never followed, read or deleted, so a link in the
// user's general log folder cannot make the upload send or remove a file
// elsewhere. Paths are "<folder>/<name>".
namespace logfiles {

// Appends "<folder>/<name>" for each regular file (entries sorted by name)
// whose whole name matches one of patterns ("*" any run, "?" one character),
// each file once. False when the folder cannot be listed.
bool ListRegularFiles(const std::string& folder, const std::vector<std::string>& patterns,
                      std::vector<std::string>& paths);
// The size of a regular file; false for a link, a folder or a missing file.
bool RegularFileSize(const std::string& path, long long& size);
// The whole content of a regular file; false (content unchanged) otherwise.
bool ReadRegularFile(const std::string& path, std::string& content);
// Deletes a regular file; false for anything else.
bool RemoveRegularFile(const std::string& path);
// Renames the entry within its folder; false when the two paths name
// different folders or the rename fails.
bool RenameInFolder(const std::string& from, const std::string& to);

}  // namespace logfiles
}  // namespace tarvo::ryxcontroller

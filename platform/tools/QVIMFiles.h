#pragma once

// File work of the install engine: payload trees copied and removed through
// open folder descriptors, so that no link in the source is followed and
// nothing is written through one in the destination.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/OpenAsUser.h"

namespace qvim {

// Why a step failed: errno of the failing call and the path it was about.
struct FileError {
    int error = 0;
    std::string path;
};

// The folder at an absolute path, walked from "/" with every component
// opened O_NOFOLLOW; missing folders are made (mode 0755) and appended to
// created, outermost first. -1 with why set when a component is a link or
// not a folder, or a folder cannot be made. A folder whose owner has no
// write permission counts as not writable (EACCES), also for root, which
// the mode bits alone would not stop.
int OpenOrMakeFolder(const std::string& path, std::vector<std::string>& created, FileError& why);

// Opens an existing folder the same way, making nothing. -1 when missing.
int OpenFolder(const std::string& path, FileError& why);

// The folder at an absolute path as that user may use it: its deepest
// existing folder is opened with the user's identity (no link on the way)
// and must be writable by that user; the missing rest is made below that
// descriptor (mode 0755), handed to the user (uid, primary group) and
// appended to created. -1 with why set otherwise (EACCES when the user may
// not enter or write it).
int OpenOrMakeFolderAsUser(const std::string& path, const platform::UserIdentity& who,
                           std::vector<std::string>& created, FileError& why);

// The entries of a payload tree below a folder descriptor, folders before
// what they hold, each relative to the payload root ("a", "a/b.txt").
struct Entry {
    std::string path;
    mode_t mode = 0;  // type and permission bits as found (links: S_IFLNK)
    off_t size = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
bool ListTree(int root, std::vector<Entry>& entries, FileError& why);

// What a copy made in the destination, in the order made: a folder it made
// ends in "/"; files and links are replaced or made.
using Made = std::vector<std::string>;

// How a copy treats what is already in the destination and whom it hands
// what it makes. mayReplace sees an existing entry (a folder's path ends in
// "/") with its lstat: false refuses to replace, enter or re-mode it (EPERM,
// why naming it). With handOver, every folder, file and link the copy makes
// gets that owner and group, from its own descriptor as it is made.
struct CopyRules {
    std::function<bool(const std::string& path, const struct stat& st)> mayReplace;
    bool handOver = false;
    uid_t uid = 0;
    gid_t gid = 0;
};
// The bytes of the tree copied so far, told while a file is copied (fileDone
// false) and once after each file or link (fileDone true).
using CopyProgress = std::function<void(const std::string& path, off_t done, bool fileDone)>;

// Copies the listed tree from source into destination. Existing folders are
// entered (never through a link), files and links replaced; file modes are
// kept but for the set-ID and sticky bits in a root process. cancel is looked
// at before each entry and each block (false: stopped, why empty). pauseMs
// waits after each file.
bool CopyTree(int source, int destination, const std::vector<Entry>& entries, Made& made,
              const CopyProgress& progress, const std::atomic<bool>& cancel, int pauseMs, FileError& why,
              const CopyRules* rules = nullptr);

// Removes what a copy made (or an install recorded), deepest first: files
// and links are unlinked below the folder descriptor, folders removed only
// when empty. Missing entries are skipped, and with onlyOwner set so are
// entries another user owns. False when an entry could not be removed (the
// others still are).
bool RemoveMade(int destination, const Made& made, FileError& why, uid_t onlyOwner = static_cast<uid_t>(-1));

// Removes the given absolute folders (outermost first in the list) when
// empty, each from its parent's descriptor reached without links.
void RemoveEmptyFolders(const std::vector<std::string>& created);

// Whether a running process has that name: its executable's file name, its
// command name or the file name of its first argument.
bool ProcessIsRunning(const std::string& name);

// The entry relative path is one that may be joined below a folder: not
// empty, not absolute, no "." or ".." component.
bool IsPlainRelativePath(const std::string& path);

}  // namespace qvim

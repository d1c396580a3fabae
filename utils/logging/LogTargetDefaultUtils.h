#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "utils/SwitchToLoginUser.h"

// Small path, time and file helpers of the log file target. Paths join
// components with single "/" characters.
namespace ambrel {

void getCurrentTime(struct timeval& time);
// Local date of now plus `days` days, "%Y-%m-%d".
bool getOffSetDate(std::string& text, int days);
// Local time now, "%Y-%m-%d %H-%M-%S".
bool getDatetime(std::string& text);
// printf-style into buffer with a limit of size - 1 bytes; without an
// argument list 0 and the buffer untouched.
int getLogMessage(char* buffer, size_t size, const char* format, va_list* arguments);
std::string getStringFromInt(long long value);

// The login user's home folder; false only when switching to that user fails.
bool getUserFolder(std::string& folder);
// The user's logs folder (home + "/Library/Logs"), created 0700 when missing.
bool getTempPath(std::string& folder);
// The same, from the console user's home folder.
bool getMarkerLogsPath(std::string& folder);

bool changeFileExtension(std::string& path, const std::string& extension);
bool addFileExtension(std::string& path, const std::string& extension);
bool removeFileExtension(std::string& path);
// Text after the last "." anywhere in the string.
bool getFileExtension(const std::string& path, std::string& extension);
bool appendPath(std::string& path, const std::string& component);
bool removeLastPathComponent(std::string& path);
bool getFilePathBaseName(const std::string& path, std::string& name);
bool isFileName(const std::string& text);
bool createDirectoryPath(const std::string& path);
bool fileExistsAtPath(const std::string& path);
bool folderExitsAtPath(const std::string& path);
bool getFileSize(const std::string& path, uint64_t& size);
bool copyContentOfFileToFile(const std::string& source, const std::string& destination, bool skipCheck);
// path := path without extension + " " + getDatetime + "." + extension.
bool appendTimeStampToFile(std::string& path);
bool utilGetCurrentOSVersion(int& major, int& minor, int& patch);

// Applies the link rules of the file utilities (CheckFileType with the
// parent and hard-link checks) to a path that is about to be written: a
// link is removed (the file counts as new), a linked parent or a
// hard-linked file is refused.
bool prepareLogPathForWrite(const std::string& path);
// Opens a log folder for the *at calls, never through a link in its last
// component; a root process working for another console user follows no
// link anywhere on the way. Returns the descriptor or -1.
int openLogFolder(const std::string& folder);
// Opens path with flags (O_CLOEXEC, O_NOFOLLOW and, for the open itself,
// O_NONBLOCK added), so that a link is not followed and a FIFO or device
// never makes the caller wait. The descriptor is kept only when it is a
// regular file with one link, and is then blocking again; otherwise -1.
int openPlainFile(const std::string& path, int flags, mode_t mode = 0);
// Opens a log file for writing (appending; truncate empties it once it is
// known to be the log). Anything at the path but a regular file with one
// link is replaced by a new file, as a link is. A new file is 0644 and
// belongs to the console user. Returns the descriptor or -1; `created`
// tells whether the file was made now.
int openLogFile(const std::string& path, bool truncate, bool& created);

// Login-user scope (the process-wide one) that also tells whether the
// console user really is the effective user inside it.
class LogUserScope {
public:
    LogUserScope() = default;
    LogUserScope(const LogUserScope&) = delete;
    LogUserScope& operator=(const LogUserScope&) = delete;
    bool ok() const;

private:
    AMBRELUtils::SwitchToLoginUser scope_;
};

}  // namespace ambrel

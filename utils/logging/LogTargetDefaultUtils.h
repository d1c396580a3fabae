#pragma once

#include <sys/time.h>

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

// Link type of a log path: 0 plain or missing, 1 the path is a symbolic
// link, 2 a parent folder is a symbolic link, 3 more than one hard link.
int checkLogPathType(const std::string& path);
// Applies the link rules to a path that is about to be written: a link is
// removed (the file counts as new), a linked parent or a hard-linked file
// is refused.
bool prepareLogPathForWrite(const std::string& path);
// Opens a log file for writing without following links; a new file is
// 0644 and belongs to the console user. The open file must be a regular
// file with one link. Returns the descriptor or -1; `created` tells whether
// the file was made now.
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

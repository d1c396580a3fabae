#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The engine's file, folder, space and number helpers. Paths are UTF-8
// texts; `err` receives a platform file code: the errno value, except 513
// (no write permission: EROFS, EPERM), 514 (invalid name: ENAMETOOLONG,
// EINVAL) and 10020 (ENOSPC, EDQUOT).
namespace dleUtilities {

int64_t platformFileCode(int errnoValue);

// Creates an empty file, replacing what is there; a link at the path is
// replaced, never followed.
bool createFile(const std::string& path, int64_t& err);
size_t osStringLength(const std::string& text);
// Sets the length of an existing file; on failure the file is deleted and
// err is a platform file code for the failure.
bool extendFileSize(const std::string& path, int64_t& err, uint64_t size, bool flag);
// An empty path is refused (-80); a missing file counts as deleted.
bool deleteFile(const std::string& path, int64_t& err);

// One user's quota on a volume, in bytes.
struct QuotaInfo {
    uint64_t softLimit = 0;
    uint64_t hardLimit = 0;
    uint64_t usedBytes = 0;
};
// The query behind util_getAvailableQuotaSize: 1 the user's quota is in
// info; 0 the volume keeps no user quotas (off or not supported); -1 asking
// whether quotas are on failed; -2 reading the user's quota failed. errno
// tells why on failure.
using QuotaQuery = std::function<int(const std::string& path, uid_t uid, QuotaInfo& info)>;
// Replaces the system's quota query (tests); an empty function restores it.
void setQuotaQuery(QuotaQuery query);
// The system's query: quotactl on the device of the path's mount.
int systemQuotaQuery(const std::string& path, uid_t uid, QuotaInfo& info);

// 1 a quota limits the effective user (available filled), 0 none, -1 error.
int util_getAvailableQuotaSize(const std::string& path, uint64_t& available);
// True when both the user's quota and the volume leave more than bytes.
bool utilHaveEnoughSpace(const std::string& path, uint64_t bytes, int64_t& err);

bool isFilePresent(const std::string& path);
bool createDirectory(const std::string& path, int64_t& err);
bool deleteDirectory(const std::string& path, int64_t& err);
bool isDirectoryPresent(const std::string& path);

// atoi: leading blanks, a sign and digits; the value is clamped to 32 bits.
bool getInt32FromString(const std::string& text, int32_t& value);
// The first length characters must all be decimal digits and the number
// must fit: value and true; otherwise 0 and false. Length 0: 0 and true.
bool getInt64FromString(const std::string& text, size_t length, uint64_t& value);
bool getStringFromInt64(uint64_t value, std::string& text);
bool utilGetStringFromNativeString(const std::string& native, std::string& text);
bool utilGetNativeStringFromString(const std::string& text, std::string& native);

bool renameFile(const std::string& newPath, const std::string& oldPath, int64_t& err);
// Writes the bytes as the whole file through a temporary file and a rename.
bool CreateFileWithContentAtPath(const std::string& path, const std::string& content);
// The console user's home folder.
bool utilGetUserFolderPath(std::string& path);

// Removes what downloads under a GUID's name left in folder when they were
// killed: "<GUID>.zebdownload" and its ".zebd", regular files of the
// effective user that no open download holds (the data file's lock). Each
// removal is logged; the names removed are returned.
std::vector<std::string> removeLeftoverDownloads(const std::string& folder);

}  // namespace dleUtilities

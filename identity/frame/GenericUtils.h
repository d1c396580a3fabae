#pragma once

#include <sys/time.h>

#include <string>

namespace tarvo::ryx::internal {

// Digests as text, URL encoding, environment overrides and time helpers of
// the SDK.
class GenericUtils {
public:
    // SHA-512 of in as 128 lower-case hex digits; false with out unchanged on failure.
    static bool ComputeSHA512Hash(const std::string& in, std::string& out);
    // SHA-256 of in, Base64url without padding (43 characters); false with out unchanged on failure.
    static bool ComputeSHA256HashAndEncode(const std::string& in, std::string& out);
    // Appends the percent-encoding of the zero-terminated in (StringUtils::UrlEncodeString's rules). Always
    // true.
    static bool EncodeUrl(const char* in, std::string& out);

    // The first line of "<maker folder>/<fileName>" (GetPathTillCommonFilesTarvo);
    // environment is emptied first. Read only when the file is a regular file
    // owned by root or the calling user and writable by nobody else; true
    // also for an empty file.
    static bool ReadEnvironmentFromCommonLocation(const std::string& fileName, std::string& environment);
    // The first line of "<root>/tmp/<fileName>" into value. Read only when the
    // file is a regular file (not a link) owned by the calling user and
    // writable by nobody else: any local user can create a file in /tmp.
    static bool ReadEnvironmentFromTempDir(const std::string& fileName, std::string& value);
    // True when the variable is set (value written).
    static bool GetValueForEnvironmentVariable(const std::string& name, std::string& value);

    // gettimeofday's result (0 on success).
    static int UtilGetCurrentTime(timeval& time);
    // Local time "%Y-%m-%d %H-%M-%S-mmm". Always true.
    static bool GetFormattedTimestamp(std::string& text);
};

}  // namespace tarvo::ryx::internal

#pragma once

#include <string>

#include "identity/storage/SecureStorageStatus.h"

namespace tarvo::ryx::internal {

// Whole-file read, write and remove under a BinaryLock on the file itself
// (shared for reading, exclusive for writing and removing), with a new lock
// for every call, so any number of threads may call at once. Answers 0, 8
// (missing file), 9 (not opened), 10 (exception), 14 (lock time-out), 15, 16
// or 17 (read, write or remove failed); error gets the system error number.
class FileHandlingUtilsWithLocking {
public:
    static const char* const kComponentName;

    // Appends the file to content (not cleared first); a missing file is 8
    // and is not created.
    static SecureStorageStatus ReadFile(std::string& path, std::string& content, long long& error);
    // Creates the file 0600 when missing; after a time-out the old content
    // stays as it was, and a short write is 16.
    static SecureStorageStatus WriteFile(std::string& path, const std::string& content, long long& error);
    static SecureStorageStatus RemoveFile(std::string& path, long long& error);

    // Every 4096-byte block until end of file, appended to content only
    // when the whole file was read.
    static bool ReadContentOfFile(int fd, std::string& content, long long& error);
    // Every byte of content.
    static bool WriteContentToFile(int fd, const std::string& content, long long& error);
};

}  // namespace tarvo::ryx::internal

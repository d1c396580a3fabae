#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A path value: trailing "/" removed (a lone "/" stays) and every ":x0D"
// turned into a carriage return.
class FileSystemPath {
public:
    FileSystemPath() = default;
    explicit FileSystemPath(const std::string& text);

    const std::string& AsNative() const { return text_; }
    // The POSIX directory name; throws std::runtime_error("Unable to get path parent.").
    FileSystemPath Parent() const;
    // Appends one segment (leading "/" skipped); an empty path starts from the working directory.
    FileSystemPath& AppendUTF8Segment(const std::string& segment);

private:
    std::string text_;
};

// The volume holding a path; the constructor throws std::runtime_error when there is none.
class FileSystemVolume {
public:
    explicit FileSystemVolume(const FileSystemPath& path);

    const std::string& MountPoint() const { return mountPoint_; }
    // Bytes available to unprivileged users.
    bool FreeSpaceInBytes(uint64_t& bytes) const;
    // The same for the volume holding path; false when there is none.
    static bool FreeSpaceAt(const std::string& path, uint64_t& bytes);

    // Test seam: answers FreeSpaceInBytes instead of the file system while
    // set; null restores the real query.
    using FreeSpaceQuery = bool (*)(const std::string& mountPoint, uint64_t& bytes);
    static void SetFreeSpaceQuery(FreeSpaceQuery query);

private:
    std::string mountPoint_;
};

class FileSystemUtils {
public:
    static FileSystemPath GetWorkingDirectory();
    static bool IsDirectory(const FileSystemPath& path, bool& isDirectory);
    static bool ChildrenForDirectory(const FileSystemPath& path, std::vector<FileSystemPath>& children);
};

class FileSystemUtilsMac {
public:
    static bool IsCaseSensitive(bool& sensitive, const std::string& path);
    // Links are skipped: their own mode means nothing here and their targets are left alone.
    static bool SetMode(const FileSystemPath& path, uint16_t mode, bool recursive);
};

class MacUtils {
public:
    // A folder shown as one item: a bundle extension, or a Contents/Info.plist inside.
    static bool IsFilePackageAtPath(const std::string& path);
};

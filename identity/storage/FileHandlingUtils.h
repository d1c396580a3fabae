#pragma once

#include <string>
#include <vector>

namespace tarvo::ryx::internal {

// The SDK's stateless file and path helpers, with the name of a rotated log
// file. Paths are UTF-8 with "/" separators;
// a text that is not valid UTF-8 is not a path (false). Nothing throws; on
// failure the result is false and edited paths are left unchanged.
class FileHandlingUtils {
public:
    // Path editing, in place.
    // path + "/" + component (no doubled "/"; the component's leading "/" dropped); "" + "b" gives "b".
    static bool AppendPath(std::string& path, const std::string& component);
    // "/a/b" gives "/a", "/a" gives "/", "a" gives "", "/" stays "/".
    static bool RemoveLastPathComponent(std::string& path);
    // Appends "." and ext to the last component (a trailing "/" is dropped first).
    static bool AddFileExtension(std::string& path, const std::string& ext);
    // Removes the last component's extension and its dot ("a.b.c" gives "a.b").
    static bool RemoveFileExtension(std::string& path);
    static bool ChangeFileExtension(std::string& path, const std::string& ext);
    // The text after the last "." anywhere in path; false (ext untouched) for
    // an empty path or one without "."; a trailing "." gives "".
    static bool GetFileExtension(const std::string& path, std::string& ext);
    // POSIX base name (trailing "/" ignored, "/" for the root); base is emptied first.
    static bool GetFilePathBaseName(const std::string& path, std::string& base);
    // True when text is its own last path component.
    static bool IsFileName(const std::string& text);

    // Tests and attributes (symbolic links are followed).
    static bool FileExistsAtPath(const std::string& path);
    static bool FolderExistsAtPath(const std::string& path);
    static bool GetFileSize(const std::string& path, long long& size);
    static bool GetFileLastModifiedTime(const std::string& path, long& seconds);
    // text = "<seconds>_<nanoseconds>" of the status-change time; on failure
    // text is empty, error the errno and the result false.
    static bool GetFileChangeTime(const std::string& path, std::string& text, long long& error);

    // Whole files. The readers append to content and leave it unchanged on
    // failure (a missing file, a folder, a read error).
    static bool ReadContentOfFile(const std::string& path, std::string& content);
    static bool ReadContentOfUTF8EncodedFile(const std::string& path, std::string& content);
    // Creates or truncates path and writes content. Neither writer follows a
    // symbolic link at the path it writes: SDK processes running as root
    // write into folders that the user owns.
    static bool WriteContentToFile(const std::string& path, const std::string& content);
    static bool CopyContentOfFileToFile(const std::string& source, const std::string& target);
    static bool RenamePathToPath(const std::string& from, const std::string& to);
    // A file or an empty folder.
    static bool RemoveFile(const std::string& path);

    // Creates path with every missing parent (default modes); true when it is a folder afterwards.
    static bool CreateDirectoryPath(const std::string& path);
    // Appends folder + "/" + name for each entry (sorted by name) that matches
    // each pattern as a whole, pattern by pattern: "*" any run, "?" one
    // character, every other character literal (so "[" is just "["). False
    // when the folder cannot be listed or is empty; true without patterns.
    static bool FetchFileNamesinDirectory(const std::string& folder, const std::vector<std::string>& patterns,
                                          std::vector<std::string>& paths);

    // The name of a rotated file: "<path without extension> <GenericUtils::
    // GetFormattedTimestamp>.<extension>". Always true.
    static bool AppendTimeStampToFile(std::string& path);

    // No-operations on this platform.
    static void SetHiddenAttributes(const std::string& path);
    static void RemoveHiddenAttributes(const std::string& path);
    static void SetFolderPermissions();

    // The matcher of FetchFileNamesinDirectory.
    static bool MatchesNamePattern(const std::string& name, const std::string& pattern);
};

}  // namespace tarvo::ryx::internal

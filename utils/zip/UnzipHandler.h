#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "utils/zip/ArchiveLinks.h"
#include "utils/zip/ZipReader.h"

namespace ambrel {
class Logger;
}

// What the extraction callback is told.
struct ZLibCBData {
    int32_t kind;      // 1 an entry (file) begins; 2 data processed; 3 entry finished, folder or link made
    uint64_t count;    // bytes processed since the previous call (LZMA2 entries); 0 otherwise
    void* context;     // the value given to setCallback
    const char* name;  // entry name after folder stripping; null in kind-2 calls
    const char* path;  // full destination path; null in kind-2 calls
    bool isFolder;
};

// The callback's answer; other values count as 0 except where said.
enum ZLibCallbackAction : int32_t {
    kZLibContinue = 0,
    kZLibStop = 1,
    kZLibSkip = 2,
};

using ZLibCallback = ZLibCallbackAction (*)(ZLibCBData* data);

// Description of the current entry.
struct UZ_FileInfo {
    char name[1025];  // at most 1024 bytes; every "\" turned into "/"
    char comment[255];
    uint64_t versionMadeBy;
    uint64_t versionNeeded;
    uint64_t flags;
    uint64_t compressionMethod;
    uint64_t dosDate;
    uint64_t crc;
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint64_t internalAttributes;
    uint64_t mode;  // external attributes >> 16: POSIX type and permission bits
    uint64_t localHeaderOffset;
    bool isFolder;  // the name ends with "/"
};

// Extracts zip archives to disk: whole archives, or single entries addressed
// by their stored positions (one handler per thread). Entry names that would
// leave the destination are refused, and nothing is written through a
// symbolic link. Links are made after the files, once every link entry is
// known; a link that would lead outside the destination (through any chain of
// other links, the archive's or those on disk), loop or name an absolute path
// is refused and not made (ArchiveLinks.h). AppleDouble metadata is applied
// only to a path strictly inside the destination. When the process runs as
// root, files keep only the permission bits 0777 of their modes (no
// set-user-ID, set-group-ID or sticky bit).
class UnzipHandler {
public:
    static constexpr unsigned long kEntryMode = static_cast<unsigned long>(-1);
    static constexpr size_t kCentralBufferSize = 262144;

    explicit UnzipHandler(const char* zipPath = nullptr);
    virtual ~UnzipHandler();
    UnzipHandler(const UnzipHandler&) = delete;
    UnzipHandler& operator=(const UnzipHandler&) = delete;

    bool openZip(const char* zipPath);
    bool openZip2(const char* zipPath);
    bool closeZip();

    void setCallback(ZLibCallback callback, void* context);

    bool unzip(bool flatten);
    bool unzip(const char* zipPath, const char* destination, bool flatten, unsigned long mode);
    // False when an entry failed (extraction ends there) or when a link was
    // refused (the other links are still made).
    bool unzipTo(const char* destination, bool flatten, unsigned long mode);
    bool unzipFile(const char* destination, bool flatten, unsigned long mode, bool useCentralBuffer);
    // True when the declared sizes of the archive's file entries, summed, fit
    // the free space of the volume that holds (or would hold) destination, or
    // when that space cannot be learnt; else false, logged. The current entry
    // stays.
    bool entriesFitFreeSpace(const char* destination);
    // Makes the links this handler recorded, judged against every link entry
    // of its archive (read again from the archive while it is open), so that
    // handlers that split one archive between threads each decide alike. Call
    // it once every handler has written its files. False when one of this
    // handler's links was refused.
    bool handleSymlinks();

    bool gotoFirstFile(const char* extension = nullptr);
    bool gotoNextFile(const char* extension = nullptr);
    bool getFileInfo(UZ_FileInfo& info);
    bool getFileOffset(uint64_t& position, uint64_t& index);
    bool gotoFile(uint64_t position, uint64_t index);
    uint64_t getcentralOffset();

    bool createFolder(const char* path);
    bool createFilePath(const char* path);
    bool setAttribute(const char* path, unsigned long mode);

    const char* basePath() const { return basePath_; }

    // Public settings, set directly by the caller.
    const char* password = nullptr;
    ambrel::Logger* logger = nullptr;
    bool exclusiveTempFiles = true;
    int32_t contentEncoding = 0;  // 0 or -1 as the zip says; 1 an LZMA2 stream

private:
    struct RecordedLink {
        std::string target;
        std::string entryName;  // after folder stripping
        unsigned long mode;
        std::string destination;
        bool flattened;
        uint64_t order;  // archive order among the recorded links
    };

    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    ZLibCallbackAction call(int32_t kind, uint64_t count, const char* name, const char* path, bool isFolder);
    bool fillFileInfo(UZ_FileInfo& info, uint64_t* rawNameLength);
    bool moveToMatching(bool first, const char* extension);
    bool insideDestination(const std::string& destination, const std::string& folder);
    int openForWriting(const std::string& path);
    int readLinkTarget(std::string& target);
    bool extractLink(const std::string& fullPath, const std::string& destination, bool flattened,
                     const std::string& entryName, unsigned long mode);
    bool writeStored(int fd, bool useCentralBuffer);
    bool writeLzma2(int fd, const std::string& name, const std::string& path);
    bool applyAppleDouble(int tempFd, const std::string& target);
    void scanArchiveLinks(const std::string& destination, bool flattened,
                          std::vector<AMBRELUtils::ArchiveLink>& links, std::vector<std::string>& paths);
    bool createLinks(bool withCallbacks, bool wholeArchive);

    unzFile archive_ = nullptr;
    ZLibCBData cbData_{};
    ZLibCallback callback_;
    char basePath_[1025];
    std::unique_ptr<unsigned char[]> centralBuffer_;
    std::unique_ptr<unsigned char[]> localBuffer_;
    std::map<std::string, RecordedLink> links_;
    uint64_t linkOrder_ = 0;
    std::string resolvedDestinationKey_;  // destination whose real path is cached
    std::string resolvedDestination_;
    std::unordered_set<std::string> verifiedFolders_;  // folders found inside that destination
};

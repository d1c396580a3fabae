/*
 * Extracts a ZIP archive below a destination folder, either whole or entry by entry at the
 * archive's current position. A whole extraction compares the entries' total size with the free
 * space, then hands each entry to unzipFile, which checks its name and folder and writes plain or
 * LZMA2 data. Symbolic links are only recorded in links_ on the way; createLinks makes them once
 * CheckArchiveLinks has judged them together. A caller that walks the entries itself must
 * therefore call handleSymlinks after the last one. The methods share the archive position, one
 * callback record and a cache of resolved folders, so calls on one object must not overlap.
 */
#include "utils/zip/UnzipHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/FdIO.h"
#include "platform/FileModes.h"
#include "utils/FileSystemUtils.h"
#include "utils/LibraryLog.h"
#include "utils/StringUtils.h"
#include "utils/zip/AppleDouble.h"
#include "utils/zip/LZMAHelper.h"

namespace {

constexpr const char* kComponent = "UnzipHandler";
constexpr size_t kLocalBufferSize = 65536;
constexpr size_t kLinkPieceSize = 65535;
// LZMA2 pieces are read into the central buffer, so this must not exceed kCentralBufferSize.
constexpr size_t kLzmaPieceSize = 65536;
// Added to the declared size when the output buffer is allocated. lzmaSizeCeiling stays this far
// below SIZE_MAX, so the sum cannot wrap around.
constexpr size_t kLzmaSlack = 65536;
constexpr int kRetryAttempts = 20;
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr const char* kAppleDoublePrefix = "__MACOSX/";
constexpr const char* kTempTemplate = "/tmp/qzbzip.temp.XXXXXX";
constexpr size_t kMaxLinkTarget = PATH_MAX;

// Default callback, so that call() has a function to invoke before setCallback has supplied one.
ZLibCallbackAction goOn(ZLibCBData*) { return kZLibContinue; }

std::string errorText(int code) { return StringUtils::GetLastErrorString(code); }

// Failures that waiting cannot cure: what the archive's names make of the
// path. Retrying them would only hold every such entry for the whole series.
bool lastsForever(int code) {
    // Other codes, such as EMFILE or ENOSPC, may clear up when another thread or process gives
    // something back, so the callers wait and try again.
    return code == EISDIR || code == ENOTDIR || code == ENAMETOOLONG || code == ELOOP || code == EINVAL ||
           code == EROFS;
}

// Values that setAttribute must not apply as permissions. unzipFile reads kEntryMode and
// 0xFFFFFFFF as a request for the entry's own mode, and 0 means that no mode is known.
bool isNoMode(unsigned long mode) { return mode == 0 || mode == UnzipHandler::kEntryMode || mode == 0xFFFFFFFFul; }

// "a/b/c" gives "a/b" and "a/b/" gives "a/b" too. Both "x" and "/x" give an empty string, which
// insideDestination takes as the root folder.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A path that ends in "/" gives an empty string, so a flattened folder entry has no name of its
// own.
std::string lastPart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name is refused when it is empty, absolute, holds a NUL or climbs with "..".
bool nameStaysInside(const std::string& name, uint64_t rawLength) {
    // The name has been through a C string, so it comes out shorter than the length in the header
    // when it holds a NUL or was cut to the buffer. Comparing the two lengths catches both cases.
    if (name.empty() || name.size() != rawLength || name[0] == '/') return false;
    size_t start = 0;
    // The bound is inclusive so that the part after the last "/" is looked at even when it is
    // empty. "a/.." is refused at its second component, and "a/../b" is refused although it would
    // end up inside; "..." is an ordinary name and passes.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// A relative path that names something strictly inside the folder it is
// relative to: every component a name, none empty, "." or "..".
bool strictlyBelow(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        size_t length = end - start;
        // An empty path is refused as well: the loop runs once with start and end both 0, which
        // gives a component of length 0. "a//b" and "a/" fail in the same way.
        if (length == 0 || (length == 1 && path[start] == '.') ||
            (length == 2 && path.compare(start, 2, "..") == 0)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Replaces the template's trailing X characters with random letters and digits.
void fillTempName(std::vector<char>& name) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    // Copying the template again brings back the X characters that an earlier attempt replaced;
    // without it the loop below would find nothing to fill. The vector must hold the template and
    // its NUL.
    std::memcpy(name.data(), kTempTemplate, name.size());
    // The index starts at the NUL and is lowered before the test, so the first character examined
    // is the last X. The walk ends at the "." before the six X characters. The terminator of
    // kChars is left out of the choice, which leaves 62 characters.
    for (size_t i = name.size() - 1; i-- > 0 && name[i] == 'X';) name[i] = kChars[random() % (sizeof kChars - 1)];
}

// Upper bound for a declared LZMA2 size: the machine's physical memory, or SIZE_MAX less the slack
// when sysconf gives no answer. The division tests the product before it is formed, so the
// multiplication cannot overflow. With 2097152 pages of 4096 bytes the result is 8 GiB.
size_t lzmaSizeCeiling() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    size_t ceiling = SIZE_MAX - kLzmaSlack;
    if (pages > 0 && pageSize > 0 && static_cast<unsigned long>(pages) < ceiling / static_cast<unsigned long>(pageSize)) {
        ceiling = static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
    }
    return ceiling;
}

}  // namespace

// The base path is terminated first because openZip can return before it fills it. Neither a
// failed allocation nor a failed open is reported here: a null centralBuffer_ is tested where the
// buffer is needed, and a null archive_ makes the extracting methods return false.
UnzipHandler::UnzipHandler(const char* zipPath) : callback_(goOn) {
    basePath_[0] = '\0';
    centralBuffer_.reset(new (std::nothrow) unsigned char[kCentralBufferSize]);
    openZip(zipPath);
}

UnzipHandler::~UnzipHandler() {
    centralBuffer_.reset();
    closeZip();
    links_.clear();
}

void UnzipHandler::log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AMBRELUtils::LibLogV(logger, level, kComponent, format, args);
    va_end(args);
}

// Fills the shared record and runs the callback. The name and path belong to the caller and are
// valid only during the call, so they are cleared afterwards; the context stays. In this code the
// kind is 1 before a file is written, 2 for progress, and 3 when a file, folder or link is done.
ZLibCallbackAction UnzipHandler::call(int32_t kind, uint64_t count, const char* name, const char* path,
                                      bool isFolder) {
    cbData_.kind = kind;
    cbData_.count = count;
    cbData_.name = name;
    cbData_.path = path;
    cbData_.isFolder = isFolder;
    ZLibCallbackAction answer = callback_(&cbData_);
    cbData_.name = nullptr;
    cbData_.path = nullptr;
    return answer;
}

// The previous archive is closed before the new path is looked at, so a failed open leaves no
// archive open rather than the old one.
bool UnzipHandler::openZip(const char* zipPath) {
    closeZip();
    if (!zipPath) return false;
    archive_ = unzOpenIndexed(zipPath);
    if (!archive_) {
        log(50, "Could not open zip File: %s with error: %s", zipPath, errorText(errno).c_str());
        return false;
    }
    // The base path drops the last extension of the file name only.
    std::string base(zipPath);
    size_t dot = base.rfind('.');
    size_t slash = base.rfind('/');
    // "/x/pack.tar.zip" gives "/x/pack.tar", while "/x/v1.2/pack" stays as it is, since its last
    // dot stands before the last slash.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
    // Leaves room for the NUL that the copy below includes.
    if (base.size() > sizeof basePath_ - 1) base.resize(sizeof basePath_ - 1);
    std::memcpy(basePath_, base.c_str(), base.size() + 1);
    return true;
}

bool UnzipHandler::openZip2(const char* zipPath) { return openZip(zipPath); }

// Returns false when nothing was open. The current entry is closed before the archive that it
// reads from. The folder cache is dropped, but links_ is kept, so links recorded earlier can still
// be made by handleSymlinks after the archive has been closed.
bool UnzipHandler::closeZip() {
    if (!archive_) return false;
    unzCloseCurrentFile(archive_);
    int rc = unzCloseIndexed(archive_);
    archive_ = nullptr;
    resolvedDestinationKey_.clear();
    verifiedFolders_.clear();
    return rc == UNZ_OK;
}

// A null callback leaves the current one in place, but the context is replaced in either case.
void UnzipHandler::setCallback(ZLibCallback callback, void* context) {
    if (callback) callback_ = callback;
    cbData_.context = context;
}

bool UnzipHandler::unzip(bool flatten) {
    if (!archive_) return false;
    return unzipTo(basePath_, flatten, kEntryMode);
}

bool UnzipHandler::unzip(const char* zipPath, const char* destination, bool flatten, unsigned long mode) {
    closeZip();
    if (!openZip(zipPath)) return false;
    // basePath_ is set by openZip, so the fallback can only be chosen after the archive has
    // opened.
    bool result = unzipTo(destination ? destination : basePath_, flatten, mode);
    closeZip();
    return result;
}

// Extracts each entry in archive order and then makes the links. The first entry that fails, or a
// callback that answers stop, ends the run: files written before it stay on disk and the links
// recorded so far are not made. An archive without entries counts as a failure.
bool UnzipHandler::unzipTo(const char* destination, bool flatten, unsigned long mode) {
    if (!archive_) {
        log(50, "Zip File handle is not available");
        return false;
    }
    // Before anything is written: entries sharing data or inflating far
    // beyond the archive's own size must not fill the volume.
    if (destination && !entriesFitFreeSpace(destination)) return false;
    if (!destination || !createFolder(destination)) {
        log(50, "Folder creation failed: %s", destination ? destination : "(null)");
        return false;
    }
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive_, &global) != UNZ_OK || global.number_entry == 0) {
        log(50, "Failed to get file count.");
        return false;
    }
    if (unzGoToFirstFile(archive_) != UNZ_OK) {
        log(50, "Failed to go to First File.");
        return false;
    }
    // Links left from an earlier run would otherwise be judged and made together with those of
    // this one.
    links_.clear();
    do {
        if (!unzipFile(destination, flatten, mode, false)) return false;
    } while (unzGoToNextFile(archive_) == UNZ_OK);
    // Every entry went through unzipFile: the recorded links are all of them.
    bool linksInside = createLinks(true, false);
    links_.clear();
    return linksInside;
}

// Adds up the uncompressed sizes from the headers, without folders, and puts the archive position
// back afterwards. An entry whose information cannot be read ends the sum. The check passes when
// the total equals the free space, and also when the free space cannot be found out. Sizes
// declared inside LZMA2 entries are checked separately in writeLzma2.
bool UnzipHandler::entriesFitFreeSpace(const char* destination) {
    if (!archive_ || !destination) return false;
    unz64_file_pos saved;
    const bool restore = unzGetFilePos64(archive_, &saved) == UNZ_OK;
    uint64_t total = 0;
    for (int rc = unzGoToFirstFile(archive_); rc == UNZ_OK; rc = unzGoToNextFile(archive_)) {
        UZ_FileInfo info;
        if (!fillFileInfo(info, nullptr)) break;
        if (info.isFolder) continue;
        // The sum stops at UINT64_MAX instead of wrapping around, as a wrapped total would look
        // small and pass the comparison below.
        total = UINT64_MAX - total < info.uncompressedSize ? UINT64_MAX : total + info.uncompressedSize;
    }
    if (restore) unzGoToFilePos64(archive_, &saved);
    uint64_t available = 0;
    if (!FileSystemVolume::FreeSpaceAt(destination, available) || total <= available) return true;
    log(50, "The archive's entries hold %llu bytes, more than the %llu bytes free at %s",
        static_cast<unsigned long long>(total), static_cast<unsigned long long>(available), destination);
    return false;
}

// Appends to links and paths in step, so one index names the same link in both. The paths are put
// together as unzipFile builds its full path, which lets createLinks match them with the keys of
// links_. Entries whose name is refused or whose target cannot be read are left out. The archive
// position is restored at the end.
void UnzipHandler::scanArchiveLinks(const std::string& destination, bool flattened,
                                    std::vector<AMBRELUtils::ArchiveLink>& links,
                                    std::vector<std::string>& paths) {
    unz64_file_pos saved;
    const bool restore = unzGetFilePos64(archive_, &saved) == UNZ_OK;
    for (int rc = unzGoToFirstFile(archive_); rc == UNZ_OK; rc = unzGoToNextFile(archive_)) {
        UZ_FileInfo info;
        uint64_t rawNameLength = 0;
        // The high four bits of a Unix mode give the file type, and 0xA000 is a symbolic link:
        // 0xA1FF (a link with 0777) matches, while 0x81A4 (a regular file with 0644) does not.
        if (!fillFileInfo(info, &rawNameLength) || (info.mode & 0xF000) != 0xA000) continue;
        const std::string entryName = info.name;
        if (!nameStaysInside(entryName, rawNameLength)) continue;  // refused by whoever meets it
        std::string target;
        if (readLinkTarget(target) != 0) continue;
        const std::string name = flattened ? lastPart(entryName) : entryName;
        std::string fullPath = destination;
        if (!fullPath.empty() && fullPath.back() != '/') fullPath += '/';
        links.push_back({folderOf(name), lastPart(name), target, AMBRELUtils::LinkOutcome::kMake, {}});
        paths.push_back(fullPath + name);
    }
    if (restore) unzGoToFilePos64(archive_, &saved);
}

// Works in three steps: it groups the recorded links by destination and flattening, has each group
// judged against that destination, and then makes the accepted ones. The result is false only when
// a link is refused for where it leads; a skipped link does not change it. links_ is left filled,
// so clearing it is up to the caller.
bool UnzipHandler::createLinks(bool withCallbacks, bool wholeArchive) {
    struct Decision {
        AMBRELUtils::LinkOutcome outcome = AMBRELUtils::LinkOutcome::kSkip;
        int root = -1;
        std::vector<std::string> place;
    };
    std::map<std::string, Decision> decisions;  // by link path
    std::vector<int> roots;

    // The links of each destination are judged together (one, as a rule).
    std::map<std::pair<std::string, bool>, std::vector<const std::pair<const std::string, RecordedLink>*>>
        groups;
    for (const auto& entry : links_)
        groups[{entry.second.destination, entry.second.flattened}].push_back(&entry);
    for (auto& [key, own] : groups) {
        // links_ is keyed by path, so the group does not follow archive order. CheckArchiveLinks
        // lets the first of two links for one place count, which makes the recorded order matter.
        std::sort(own.begin(), own.end(), [](auto* a, auto* b) { return a->second.order < b->second.order; });
        int root = open(key.first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The decisions of this group are then missing, and the default outcome kSkip applies to
        // its links when they are looked up below.
        if (root < 0) continue;
        // The descriptors must stay open until the links have been made, because each decision
        // refers to its root; they are closed together at the end.
        roots.push_back(root);
        std::vector<AMBRELUtils::ArchiveLink> all;
        std::vector<std::string> paths;
        if (wholeArchive && archive_) scanArchiveLinks(key.first, key.second, all, paths);
        // Each own link is the first archive entry with its path and target.
        std::unordered_multimap<std::string, size_t> byPath;
        for (size_t j = 0; j < paths.size(); ++j) byPath.emplace(paths[j], j);
        std::vector<size_t> index(own.size(), SIZE_MAX);
        for (size_t i = 0; i < own.size(); ++i) {
            auto [from, to] = byPath.equal_range(own[i]->first);
            for (auto it = from; it != to; ++it) {
                // Entries may share a path and differ in target. If entries 3 and 7 both name
                // "/out/a" with targets "x" and "y", a recorded link to "y" must take the outcome
                // of entry 7. Taking the minimum picks the earliest of exact duplicates, whatever
                // order the map returns them in.
                if (all[it->second].target == own[i]->second.target)
                    index[i] = std::min(index[i], it->second);
            }
            // No scanned entry matches. This is the case for each link when the archive was not
            // scanned, so the recorded link joins the list itself.
            if (index[i] == SIZE_MAX) {
                index[i] = all.size();
                // The recorded name is the tail of the full path: for "/out/a/b" (8 characters)
                // and "a/b" (3) the cut is at 5, which gives "a/b" relative to the destination.
                const std::string relative =
                    own[i]->first.substr(own[i]->first.size() - own[i]->second.entryName.size());
                all.push_back({folderOf(relative),
                               lastPart(relative),
                               own[i]->second.target,
                               AMBRELUtils::LinkOutcome::kMake,
                               {}});
                paths.push_back(own[i]->first);
            }
        }
        AMBRELUtils::CheckArchiveLinks(root, all);
        for (size_t i = 0; i < own.size(); ++i) {
            Decision& decision = decisions[own[i]->first];
            decision.outcome = all[index[i]].outcome;
            decision.root = root;
            decision.place = all[index[i]].place;
        }
    }

    bool allInside = true;
    for (const auto& [path, link] : links_) {
        const Decision& decision = decisions[path];
        const char* refusal = nullptr;
        switch (decision.outcome) {
            case AMBRELUtils::LinkOutcome::kMake: {
                // The place ends with the link's own name, so what comes before it is the folder.
                // An accepted link must have a place that is not empty, or end() - 1 would be
                // invalid.
                std::vector<std::string> folder(decision.place.begin(), decision.place.end() - 1);
                int parent = AMBRELUtils::OpenFolderBelow(decision.root, folder);
                // The link is made relative to the opened folder, so it lands in the place that
                // was judged. symlinkat does not replace an existing name; its result is dropped,
                // and such a link is treated like a skipped one.
                if (parent >= 0) {
                    (void)!symlinkat(link.target.c_str(), parent, decision.place.back().c_str());
                    close(parent);
                }
                // Typed as a link, so the mode never reaches what the link points to.
                unsigned long mode = link.mode == 0 ? 0 : ((link.mode & ~0xF000ul) | 0xA000ul);
                setAttribute(path.c_str(), mode);
                break;
            }
            case AMBRELUtils::LinkOutcome::kSkip:
                break;  // as a link that the system refuses to make: the place is taken
            case AMBRELUtils::LinkOutcome::kLeaves:
                refusal = "leads outside the destination";
                break;
            case AMBRELUtils::LinkOutcome::kLoops:
                refusal = "leads through more than 40 links";
                break;
            case AMBRELUtils::LinkOutcome::kAbsolute:
                refusal = "leads to an absolute path";
                break;
        }
        if (refusal) {
            log(50, "Refused link '%s': its target '%s' %s", link.entryName.c_str(), link.target.c_str(),
                refusal);
            allInside = false;
            continue;
        }
        // Skipped links are reported as done too, and refused ones are not. A stop leaves the
        // remaining links unmade but still passes through the closing of the roots.
        if (withCallbacks && call(3, 0, link.entryName.c_str(), path.c_str(), false) == kZLibStop) break;
    }
    for (int root : roots) close(root);
    return allInside;
}

// Makes the links recorded by separate unzipFile calls. The whole archive is scanned because a
// link that this object did not record can still change where a recorded one leads; only the
// recorded ones are made.
bool UnzipHandler::handleSymlinks() { return createLinks(false, true); }

// Leaves the archive at the first entry, from the start or after the current one, whose extension
// matches without regard to case. The extension is given without its dot: "gz" matches "a.tar.GZ".
// A null or empty extension accepts the next entry as it is. When nothing matches, the former
// position is not restored.
bool UnzipHandler::moveToMatching(bool first, const char* extension) {
    if (!archive_) return false;
    int rc = first ? unzGoToFirstFile(archive_) : unzGoToNextFile(archive_);
    while (rc == UNZ_OK) {
        if (!extension || !*extension) return true;
        char name[1025];
        if (unzGetCurrentFileInfo64(archive_, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        name[sizeof name - 1] = '\0';
        const char* dot = std::strrchr(name, '.');
        if (dot && strcasecmp(dot + 1, extension) == 0) return true;
        rc = unzGoToNextFile(archive_);
    }
    return false;
}

bool UnzipHandler::gotoFirstFile(const char* extension) { return moveToMatching(true, extension); }

bool UnzipHandler::gotoNextFile(const char* extension) { return moveToMatching(false, extension); }

// Reads the current entry into info, which is all zeros on failure. rawNameLength receives the
// name length as the header states it, which nameStaysInside needs to notice a cut name or a NUL.
bool UnzipHandler::fillFileInfo(UZ_FileInfo& info, uint64_t* rawNameLength) {
    std::memset(&info, 0, sizeof info);
    if (!archive_) return false;
    unz_file_info64 raw;
    unz_file_info64_internal internal{};
    if (unzGetCurrentFileInfo2(archive_, &raw, &internal, info.name, sizeof info.name, nullptr, 0, info.comment,
                               sizeof info.comment) != UNZ_OK) {
        std::memset(&info, 0, sizeof info);
        return false;
    }
    // The library writes no terminator when a name or comment fills its buffer, so one is forced
    // here.
    info.name[sizeof info.name - 1] = '\0';
    info.comment[sizeof info.comment - 1] = '\0';
    // Done before a name is checked or split, so "..\x" is judged as "../x". One character
    // replaces another, which keeps the length comparable with the raw one.
    for (char* c = info.name; *c; ++c) {
        if (*c == '\\') *c = '/';
    }
    info.versionMadeBy = raw.version;
    info.versionNeeded = raw.version_needed;
    info.flags = raw.flag;
    info.compressionMethod = raw.compression_method;
    info.dosDate = raw.dosDate;
    info.crc = raw.crc;
    info.compressedSize = raw.compressed_size;
    info.uncompressedSize = raw.uncompressed_size;
    info.internalAttributes = raw.internal_fa;
    // The Unix mode sits in the upper 16 bits: 0x81A40000 becomes 0x81A4, a regular file with
    // 0644.
    info.mode = raw.external_fa >> 16;
    info.localHeaderOffset = internal.offset_curfile;
    size_t length = std::strlen(info.name);
    info.isFolder = length > 0 && info.name[length - 1] == '/';
    if (rawNameLength) *rawNameLength = raw.size_filename;
    return true;
}

bool UnzipHandler::getFileInfo(UZ_FileInfo& info) { return fillFileInfo(info, nullptr); }

// The two values belong together and go back to gotoFile as a pair; they have a meaning only for
// the same archive.
bool UnzipHandler::getFileOffset(uint64_t& position, uint64_t& index) {
    if (!archive_) return false;
    unz64_file_pos pos;
    if (unzGetFilePos64(archive_, &pos) != UNZ_OK) return false;
    position = pos.pos_in_zip_directory;
    index = pos.num_of_file;
    return true;
}

bool UnzipHandler::gotoFile(uint64_t position, uint64_t index) {
    if (!archive_) return false;
    unz64_file_pos pos{position, index};
    return unzGoToFilePos64(archive_, &pos) == UNZ_OK;
}

uint64_t UnzipHandler::getcentralOffset() {
    if (!archive_) return 0;
    ZPOS64_T offset = 0;
    return unzGetCentralDirOffset(archive_, &offset) == UNZ_OK ? offset : 0;
}

// Makes the folder and its missing parents. A link or a file at the path gives false, because
// lstat reports the object itself. The recursion ends at a folder that exists or at an empty
// parent, as with "a" or "/a". A failure that may pass is retried up to 20 times with 19 pauses of
// 100 ms, so one level can hold the caller for about 1.9 seconds.
bool UnzipHandler::createFolder(const char* path) {
    if (!path || !*path) return false;
    std::string folder(path);
    // A trailing "/" would make lstat follow a link at the path.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st;
    if (lstat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = folderOf(folder);
    if (!parent.empty() && !createFolder(parent.c_str())) return false;
    int code = 0;
    for (int attempt = 1; attempt <= kRetryAttempts; ++attempt) {
        if (mkdir(folder.c_str(), 0775) == 0) return true;
        code = errno;
        // Another extraction thread may have made it in the meantime.
        if (code == EEXIST && lstat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
        log(10, "Failed to create directory: %s with code %s", folder.c_str(), errorText(code).c_str());
        if (lastsForever(code)) break;
        if (attempt < kRetryAttempts) std::this_thread::sleep_for(kRetryPause);
    }
    log(40, "Failed to create directory after %d retry attempts: %s with code %s", kRetryAttempts, folder.c_str(),
        errorText(code).c_str());
    return false;
}

// Makes all that stands before the last "/". For a folder entry such as "/out/a/" this is the
// folder itself, which is how unzipFile creates folder entries.
bool UnzipHandler::createFilePath(const char* path) {
    if (!path) return false;
    std::string p(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return false;
    return createFolder(p.substr(0, slash).c_str());
}

bool UnzipHandler::setAttribute(const char* path, unsigned long mode) {
    if (!path || isNoMode(mode)) return false;
    // Only the nine permission bits are used; set-user-ID, set-group-ID and sticky bits are
    // dropped.
    mode_t permissions = static_cast<mode_t>(mode & 0777);
    if ((mode & 0xF000) == 0xA000) {
        // Linux links carry no permission bits of their own: this fails there
        // rather than change the file the link points to.
        return fchmodat(AT_FDCWD, path, permissions, AT_SYMLINK_NOFOLLOW) == 0;
    }
    return chmod(path, permissions) == 0;
}

// Tells whether the folder, with links resolved, is the destination or lies below it. realpath
// needs existing paths, so the folder must have been created before this call. Only positive
// answers are cached, and a cached folder is not resolved again until the destination changes or
// the archive is closed.
bool UnzipHandler::insideDestination(const std::string& destination, const std::string& folder) {
    if (destination == resolvedDestinationKey_ && verifiedFolders_.count(folder)) return true;
    if (destination != resolvedDestinationKey_) {
        char resolved[PATH_MAX];
        if (!realpath(destination.c_str(), resolved)) return false;
        resolvedDestination_ = resolved;
        resolvedDestinationKey_ = destination;
        verifiedFolders_.clear();
    }
    char resolved[PATH_MAX];
    if (!realpath(folder.empty() ? "/" : folder.c_str(), resolved)) return false;
    std::string real(resolved);
    const std::string& root = resolvedDestination_;
    // The character after the prefix must be a slash: with the root "/out", "/out/a" passes and
    // "/outer" does not. The root "/" is a case of its own, since it already ends in the slash.
    bool inside = real == root || root == "/" ||
                  (real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/');
    if (inside) verifiedFolders_.insert(folder);
    return inside;
}

// Returns a descriptor that the caller must close, or -1. An existing file is emptied and keeps
// its identity, and with it the attributes that an AppleDouble entry may have set earlier.
int UnzipHandler::openForWriting(const std::string& path) {
    int code = 0;
    for (int attempt = 1; attempt <= kRetryAttempts; ++attempt) {
        // Never write through a link already at the path: it is replaced.
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(path.c_str());
        // Should a link appear between the removal and this call, O_NOFOLLOW makes the open fail
        // with ELOOP, which ends the retries.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        code = errno;
        log(10, "Failed to open file : %s with code %s", path.c_str(), errorText(code).c_str());
        if (lastsForever(code)) break;
        if (attempt < kRetryAttempts) std::this_thread::sleep_for(kRetryPause);
    }
    log(40, "Cannot open file '%s' after all retries for writing: %s", path.c_str(), errorText(code).c_str());
    return -1;
}

// Reads the current entry whole as a link target: 0, 1 when the entry does
// not open, 2 on a read error or a target of PATH_MAX bytes or more.
int UnzipHandler::readLinkTarget(std::string& target) {
    if (unzOpenCurrentFilePassword(archive_, password) != UNZ_OK) return 1;
    target.clear();
    std::vector<char> piece(kLinkPieceSize);
    bool ok = true;
    for (;;) {
        int n = unzReadCurrentFile(archive_, piece.data(), static_cast<unsigned>(piece.size()));
        // The error test comes first, so a negative count is never converted. The size is tested
        // before the append; with a PATH_MAX of 4096 the longest target kept has 4095 bytes.
        if (n < 0 || target.size() + static_cast<size_t>(n) >= kMaxLinkTarget) {
            ok = false;
            break;
        }
        if (n == 0) break;
        target.append(piece.data(), static_cast<size_t>(n));
    }
    unzCloseCurrentFile(archive_);
    return ok ? 0 : 2;
}

// Reads and records the link but makes nothing on disk. Of two entries with the same full path the
// first stays, as emplace does not overwrite. unzipFile also looks into these keys to see whether
// an AppleDouble entry describes a link.
bool UnzipHandler::extractLink(const std::string& fullPath, const std::string& destination, bool flattened,
                               const std::string& entryName, unsigned long mode) {
    std::string target;
    int read = readLinkTarget(target);
    if (read == 1) log(50, "Failed to unzOpenCurrentFilePassword: %s", entryName.c_str());
    if (read == 2) log(50, "Failed to read the link target of %s", entryName.c_str());
    if (read != 0) return false;
    // Judged when the links are made, against all of them.
    links_.emplace(fullPath, RecordedLink{target, entryName, mode, destination, flattened, linkOrder_++});
    return true;
}

// Copies the entry to fd as the library delivers it, piece by piece. With useCentralBuffer the
// caller must have made sure that the buffer exists; otherwise a local one is allocated on first
// use and kept. An answer other than continue, so skip as well, ends the copy as a failure. An
// empty entry succeeds without a progress call.
bool UnzipHandler::writeStored(int fd, bool useCentralBuffer) {
    unsigned char* buffer;
    size_t size;
    if (useCentralBuffer) {
        buffer = centralBuffer_.get();
        size = kCentralBufferSize;
    } else {
        if (!localBuffer_) localBuffer_.reset(new unsigned char[kLocalBufferSize]);
        buffer = localBuffer_.get();
        size = kLocalBufferSize;
    }
    for (;;) {
        int n = unzReadCurrentFile(archive_, buffer, static_cast<unsigned>(size));
        if (n < 0) return false;
        if (n == 0) return true;
        if (!platform::WriteAll(fd, buffer, static_cast<size_t>(n))) return false;
        if (call(2, 0, nullptr, nullptr, false) != kZLibContinue) return false;
    }
}

// Decodes an entry made of one property byte followed by an LZMA2 stream; its decoded size comes
// from the local extra field. The output is collected in memory and written only after the stream
// has ended properly, so a decoding failure puts nothing into fd. The pieces go through the
// central buffer whatever unzipFile was told to use.
bool UnzipHandler::writeLzma2(int fd, const std::string& name, const std::string& path) {
    // The call without a buffer only asks for the length of the field.
    int extraSize = unzGetLocalExtrafield(archive_, nullptr, 0);
    if (extraSize < 1) {
        log(50, "Failed to get extra local size for file %s", name.c_str());
        return false;
    }
    std::string extra(static_cast<size_t>(extraSize), '\0');
    if (unzGetLocalExtrafield(archive_, extra.data(), static_cast<unsigned>(extraSize)) != extraSize) {
        log(50, "Failed to get extra local size for file %s", name.c_str());
        return false;
    }
    long long declared = StringUtils::UTF8ToLong(extra);
    // The decoded size is written whole: it must fit what the volume has left.
    uint64_t available = 0;
    // Testing for at least 1 first keeps a negative size from turning into a huge unsigned one.
    if (declared >= 1 && FileSystemVolume::FreeSpaceAt(folderOf(path), available) &&
        static_cast<unsigned long long>(declared) > available) {
        log(50, "The entry %s decodes to %llu bytes, more than the %llu bytes free at %s", name.c_str(),
            static_cast<unsigned long long>(declared), static_cast<unsigned long long>(available),
            folderOf(path).c_str());
        return false;
    }
    // The size comes from the archive: it must be positive and within memory.
    unsigned char* output = nullptr;
    size_t outputSize = 0;
    if (declared >= 1 && static_cast<unsigned long long>(declared) <= lzmaSizeCeiling()) {
        outputSize = static_cast<size_t>(declared) + kLzmaSlack;
        output = static_cast<unsigned char*>(std::malloc(outputSize));
        if (!output) {
            log(50, "Failed to allocate buffer for file %s of size %lu", name.c_str(), static_cast<unsigned long>(declared));
            std::this_thread::sleep_for(kRetryPause);
            output = static_cast<unsigned char*>(std::malloc(outputSize));
            if (!output) log(50, "Failed memory allocation after sleep also");
        }
    } else {
        log(50, "Failed to allocate buffer for file %s of size %lu", name.c_str(), static_cast<unsigned long>(declared));
        log(50, "Failed memory allocation after sleep also");
    }
    if (!output || !centralBuffer_) {
        std::free(output);
        return false;
    }

    cbData_.kind = 2;
    unsigned char* piece = centralBuffer_.get();
    AMBRELUtils::LZMAHelper decoder;
    // The property byte must be taken off before the stream is read, as the decoder is set up from
    // it and the next read has to begin at the stream.
    bool ok = unzReadCurrentFile(archive_, piece, 1) == 1 && decoder.initDecoder(piece, output, outputSize);
    size_t total = 0;
    while (ok) {
        int n = unzReadCurrentFile(archive_, piece, static_cast<unsigned>(kLzmaPieceSize));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        size_t decoded = total;
        if (decoder.decodeLZMA2(piece, static_cast<size_t>(n), outputSize, &decoded) != 0) {
            ok = false;
            break;
        }
        // The decoder reports the total so far, while the callback gets the growth: after totals
        // of 60000 and 150000 the second call reports 90000.
        uint64_t grown = decoded - total;
        total = decoded;
        if (call(2, grown, nullptr, nullptr, false) != kZLibContinue) ok = false;
    }
    // A stream cut short must not pass for a whole file.
    if (ok && !decoder.finished()) ok = false;
    if (ok && total > 0 && !platform::WriteAll(fd, output, total)) ok = false;
    if (!ok) log(50, "some error for file %s", name.c_str());
    decoder.exitDecoder();
    std::free(output);
    return ok;
}

bool UnzipHandler::applyAppleDouble(int tempFd, const std::string& target) {
    std::vector<AMBRELUtils::AppleDoubleAttribute> attributes;
    std::string reason;
    if (!AMBRELUtils::ReadAppleDouble(tempFd, attributes, &reason)) {
        log(50, "Failed to apply AppleDouble data to %s: %s", target.c_str(), reason.c_str());
        return false;
    }
    // O_NONBLOCK keeps the open from waiting when the target is a FIFO, and O_NOFOLLOW makes it
    // fail on a link. An attribute that cannot be set is only logged and does not fail the entry.
    int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        log(50, "Failed to apply AppleDouble data to %s: %s", target.c_str(), errorText(errno).c_str());
        return false;
    }
    for (const auto& attribute : attributes) {
        int code = AMBRELUtils::SetUserAttribute(fd, attribute);
        if (code != 0) {
            log(40, "Extended attribute %s not set on %s: %s", attribute.name.c_str(), target.c_str(),
                errorText(code).c_str());
        }
    }
    close(fd);
    return true;
}

// Handles the current entry without moving on to the next. Links are recorded, AppleDouble entries
// go through a temporary file to the attributes of the file they describe, and folders and other
// files go to their path. True also covers entries that the callback or a rule skips.
bool UnzipHandler::unzipFile(const char* destinationArg, bool flatten, unsigned long mode, bool useCentralBuffer) {
    if (!archive_) {
        log(50, "NULL unzip File. OpenZip not called successfully.");
        return false;
    }
    if (useCentralBuffer && !centralBuffer_) {
        log(50, "Central buffer has not been allocated.");
        return false;
    }
    const std::string destination = destinationArg ? destinationArg : basePath_;
    if (!createFolder(destination.c_str())) {
        log(50, "Failed to create destinationFolder '%s'.  %s", destination.c_str(), errorText(errno).c_str());
        return false;
    }
    UZ_FileInfo info;
    uint64_t rawNameLength = 0;
    if (!fillFileInfo(info, &rawNameLength)) {
        log(50, "Failed to read the entry information.");
        return false;
    }
    const std::string entryName = info.name;
    if (!nameStaysInside(entryName, rawNameLength)) {
        log(50, "Refused entry '%s': its path leaves the destination", entryName.c_str());
        return false;
    }
    // With flattening "a/b/c.txt" becomes "c.txt", and a folder entry "a/b/" becomes an empty
    // name, so its full path is just the destination with a slash.
    const std::string name = flatten ? lastPart(entryName) : entryName;
    std::string fullPath = destination;
    if (!fullPath.empty() && fullPath.back() != '/') fullPath += '/';
    fullPath += name;
    const bool entryOwnMode = mode == kEntryMode || mode == 0xFFFFFFFFul;
    const unsigned long effectiveMode = entryOwnMode ? static_cast<unsigned long>(info.mode) : mode;

    // The entry's stored mode decides, not the mode the caller asked for, so a requested mode
    // cannot turn a link into a file.
    if ((info.mode & 0xF000) == 0xA000) {
        if (!createFilePath(fullPath.c_str())) {
            log(50, "Failed to CreateFilePath: %s", fullPath.c_str());
            return false;
        }
        if (!insideDestination(destination, folderOf(fullPath))) {
            log(50, "Refused entry '%s': its folder resolves outside the destination", entryName.c_str());
            return false;
        }
        return extractLink(fullPath, destination, flatten, name, effectiveMode);
    }

    const std::string last = lastPart(entryName);
    const bool underAppleDouble = entryName.compare(0, std::strlen(kAppleDoublePrefix), kAppleDoublePrefix) == 0;
    const bool appleDouble = underAppleDouble && !info.isFolder && last.size() >= 3 && last.compare(0, 2, "._") == 0;
    std::string target;
    std::string writePath = fullPath;
    int fd = -1;

    if (appleDouble) {
        std::string folder = folderOf(entryName.substr(std::strlen(kAppleDoublePrefix)));
        // "__MACOSX/a/._b.txt" describes "a/b.txt", and "__MACOSX/._b.txt" describes "b.txt".
        const std::string described = (folder.empty() ? std::string() : folder + "/") + last.substr(2);
        // Removing "._" can produce a name that nameStaysInside never saw: "__MACOSX/._.." passes
        // there, but describes "..".
        if (!strictlyBelow(described)) {
            log(40, "Skipped AppleDouble entry '%s': what it describes is not inside the destination",
                entryName.c_str());
            return true;
        }
        target = destination;
        if (!target.empty() && target.back() != '/') target += '/';
        target += described;
        if (links_.count(target)) {
            // Linux links take no user attributes; the link itself is made later.
            log(40, "Attributes of link %s not applied", target.c_str());
            return true;
        }
        if (!createFilePath(target.c_str()) || !insideDestination(destination, folderOf(target))) {
            log(50, "Refused entry '%s': its target resolves outside the destination", entryName.c_str());
            return false;
        }
        struct stat st;
        // The metadata may come before its file in the archive. An empty file is made to hold the
        // attributes, and openForWriting later fills that same file. O_EXCL leaves alone anything
        // that has appeared since the test.
        if (lstat(target.c_str(), &st) != 0 && errno == ENOENT) {
            int made = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (made >= 0) close(made);
        }
        std::vector<char> temp(kTempTemplate, kTempTemplate + std::strlen(kTempTemplate) + 1);
        if (exclusiveTempFiles) {
            fd = mkstemp(temp.data());
        } else {
            // A generated free name; still created exclusively, never through a link.
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                fillTempName(temp);
                fd = open(temp.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                // Only a name already in use is worth another attempt; other errors would return
                // with a new name too.
                if (fd < 0 && errno != EEXIST) break;
            }
        }
        if (fd < 0) {
            log(50, "Failed to create temp file: %s", kTempTemplate);
            return false;
        }
        writePath = temp.data();
    } else {
        if (!createFilePath(fullPath.c_str())) {
            log(50, "Failed to CreateFilePath: %s. %s", fullPath.c_str(), errorText(errno).c_str());
            return false;
        }
        if (!insideDestination(destination, folderOf(fullPath))) {
            log(50, "Refused entry '%s': its folder resolves outside the destination", entryName.c_str());
            return false;
        }
        // Flattened folder entries name no folder of their own.
        if (info.isFolder && !flatten) setAttribute(fullPath.c_str(), effectiveMode);
        // Asked before the file is opened, so a skip or stop leaves an existing file untouched. A
        // folder is complete at this point and is reported once, with kind 3.
        ZLibCallbackAction answer = call(info.isFolder ? 3 : 1, 0, name.c_str(), fullPath.c_str(), info.isFolder);
        if (answer == kZLibStop) return false;
        if (answer == kZLibSkip || info.isFolder) return true;
        fd = openForWriting(fullPath);
        if (fd < 0) return false;
    }

    auto discardTemp = [&]() {
        if (appleDouble) unlink(writePath.c_str());
    };
    if (unzOpenCurrentFilePassword(archive_, password) != UNZ_OK) {
        log(50, "Failed to unzOpenCurrentFilePassword: %s", name.c_str());
        close(fd);
        discardTemp();
        return false;
    }

    bool ok = true;
    if (contentEncoding == 0 || contentEncoding == -1) {
        cbData_.kind = 2;
        ok = writeStored(fd, useCentralBuffer);
        if (!ok) log(50, "Failed to extract %s", name.c_str());
    } else if (contentEncoding == 1) {
        ok = writeLzma2(fd, name, writePath);
    }
    // The close stands first in the condition so that it also runs after a failed write. The
    // checksum result counts only if the data was otherwise extracted.
    if (unzCloseCurrentFile(archive_) == UNZ_CRCERROR && ok) {
        log(50, "CRC mismatch in %s", name.c_str());
        ok = false;
    }
    if (ok) fchmod(fd, static_cast<mode_t>(effectiveMode) & platform::KeptModeBits());
    // The descriptor of an AppleDouble entry stays open, because applyAppleDouble reads the
    // temporary file through it.
    if (!appleDouble) close(fd);
    // Sent after a failure as well, and the answer is not used. For an AppleDouble entry the path
    // is that of the temporary file, which still exists during the call.
    call(3, 0, name.c_str(), writePath.c_str(), false);

    if (appleDouble) {
        if (ok) ok = applyAppleDouble(fd, target);
        close(fd);
        discardTemp();
    } else if (underAppleDouble && !info.isFolder) {
        // Other metadata files under "__MACOSX/" are not kept.
        unlink(fullPath.c_str());
    }
    return ok;
}

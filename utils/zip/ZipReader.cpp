#include "utils/zip/ZipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "utils/zip/ReadAt.h"

namespace {

constexpr uint32_t kEocdSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EocdSignature = 0x06064b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr size_t kEocdSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EocdSize = 56;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kMaxCommentSize = 0xFFFF;

// One open archive file. minizip keeps a position of its own in `pos`; the
// accessors read with pread and never move it.
struct ZipSource {
    int fd = -1;
    ZPOS64_T pos = 0;
    int error = 0;
    bool directoryKnown = false;
    ZPOS64_T centralDirOffset = 0;  // as the record states it
    ZPOS64_T bytesBefore = 0;       // data in front of the archive (self-extractors)
};

std::mutex& registryLock() {
    static std::mutex m;
    return m;
}

std::unordered_map<unzFile, ZipSource*>& registry() {
    static std::unordered_map<unzFile, ZipSource*> r;
    return r;
}

ZipSource* lookup(unzFile file) {
    std::lock_guard<std::mutex> guard(registryLock());
    auto it = registry().find(file);
    return it == registry().end() ? nullptr : it->second;
}

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

bool fileSize(int fd, uint64_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

// Reads the end-of-central-directory record, and the ZIP64 record when a
// locator stands in front of it, the same way the reader itself finds them.
bool readDirectoryRecord(ZipSource* source) {
    if (source->directoryKnown) return true;
    uint64_t size = 0;
    if (!fileSize(source->fd, &size) || size < kEocdSize) return false;
    uint64_t tailSize = size < kEocdSize + kMaxCommentSize ? size : kEocdSize + kMaxCommentSize;
    uint64_t tailStart = size - tailSize;
    std::vector<unsigned char> tail(tailSize);
    if (!AMBRELUtils::ReadAt(source->fd, tail.data(), tail.size(), tailStart)) return false;

    size_t found = SIZE_MAX;
    for (size_t i = tailSize - kEocdSize + 1; i-- > 0;) {
        if (le32(&tail[i]) == kEocdSignature) {
            found = i;
            break;
        }
    }
    if (found == SIZE_MAX) return false;
    const unsigned char* eocd = &tail[found];
    uint64_t recordPos = tailStart + found;
    uint64_t dirSize = le32(eocd + 12);
    uint64_t dirOffset = le32(eocd + 16);

    if (recordPos >= kZip64LocatorSize) {
        unsigned char locator[kZip64LocatorSize];
        if (AMBRELUtils::ReadAt(source->fd, locator, sizeof locator, recordPos - kZip64LocatorSize) &&
            le32(locator) == kZip64LocatorSignature) {
            uint64_t zip64Pos = le64(locator + 8);
            unsigned char record[kZip64EocdSize];
            if (!AMBRELUtils::ReadAt(source->fd, record, sizeof record, zip64Pos) || le32(record) != kZip64EocdSignature) {
                return false;
            }
            recordPos = zip64Pos;
            dirSize = le64(record + 40);
            dirOffset = le64(record + 48);
        }
    }
    if (dirOffset > recordPos || dirSize > recordPos - dirOffset) return false;
    source->centralDirOffset = dirOffset;
    source->bytesBefore = recordPos - (dirOffset + dirSize);
    source->directoryKnown = true;
    return true;
}

// Local-header offset from the central header at `pos` (relative to the archive).
bool readLocalHeaderOffset(ZipSource* source, ZPOS64_T pos, ZPOS64_T* offset) {
    if (!readDirectoryRecord(source)) return false;
    unsigned char header[kCentralHeaderSize];
    uint64_t at = pos + source->bytesBefore;
    if (!AMBRELUtils::ReadAt(source->fd, header, sizeof header, at) || le32(header) != kCentralHeaderSignature) return false;
    uint64_t local = le32(header + 42);
    if (local != 0xFFFFFFFFu) {
        *offset = local;
        return true;
    }
    // The real value sits in the ZIP64 extra field, after the sizes that
    // overflowed their own fields.
    uint16_t nameLen = le16(header + 28);
    uint16_t extraLen = le16(header + 30);
    std::vector<unsigned char> extra(extraLen);
    if (extraLen && !AMBRELUtils::ReadAt(source->fd, extra.data(), extra.size(), at + kCentralHeaderSize + nameLen)) return false;
    size_t i = 0;
    while (i + 4 <= extra.size()) {
        uint16_t id = le16(&extra[i]);
        uint16_t len = le16(&extra[i + 2]);
        size_t dataStart = i + 4;
        if (dataStart + len > extra.size()) break;
        if (id == 0x0001) {
            size_t skip = 0;
            if (le32(header + 24) == 0xFFFFFFFFu) skip += 8;
            if (le32(header + 20) == 0xFFFFFFFFu) skip += 8;
            if (skip + 8 > len) return false;
            *offset = le64(&extra[dataStart + skip]);
            return true;
        }
        i = dataStart + len;
    }
    return false;
}

voidpf ZCALLBACK openSource(voidpf opaque, const void* filename, int mode) {
    if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    int fd = open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto* source = new ZipSource;
    source->fd = fd;
    *static_cast<ZipSource**>(opaque) = source;
    return source;
}

uLong ZCALLBACK readSource(voidpf, voidpf stream, void* buf, uLong size) {
    auto* source = static_cast<ZipSource*>(stream);
    auto* out = static_cast<unsigned char*>(buf);
    uLong done = 0;
    while (done < size) {
        ssize_t n = pread(source->fd, out + done, size - done, static_cast<off_t>(source->pos));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            source->error = errno;
            break;
        }
        if (n == 0) break;
        done += static_cast<uLong>(n);
        source->pos += static_cast<ZPOS64_T>(n);
    }
    return done;
}

uLong ZCALLBACK writeSource(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellSource(voidpf, voidpf stream) { return static_cast<ZipSource*>(stream)->pos; }

long ZCALLBACK seekSource(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* source = static_cast<ZipSource*>(stream);
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = source->pos; break;
        case ZLIB_FILEFUNC_SEEK_END:
            if (!fileSize(source->fd, &base)) return -1;
            break;
        default: return -1;
    }
    source->pos = base + offset;
    return 0;
}

int ZCALLBACK closeSource(voidpf, voidpf stream) {
    auto* source = static_cast<ZipSource*>(stream);
    int rc = close(source->fd);
    delete source;
    return rc;
}

int ZCALLBACK errorSource(voidpf, voidpf stream) { return static_cast<ZipSource*>(stream)->error; }

}  // namespace

unzFile unzOpenIndexed(const char* path) {
    if (!path) return nullptr;
    ZipSource* opened = nullptr;
    zlib_filefunc64_def functions;
    functions.zopen64_file = openSource;
    functions.zread_file = readSource;
    functions.zwrite_file = writeSource;
    functions.ztell64_file = tellSource;
    functions.zseek64_file = seekSource;
    functions.zclose_file = closeSource;
    functions.zerror_file = errorSource;
    functions.opaque = &opened;  // only the open call uses it
    int savedErrno = 0;
    unzFile file = unzOpen2_64(path, &functions);
    savedErrno = errno;
    if (!file) {
        errno = savedErrno;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(registryLock());
    registry()[file] = opened;
    return file;
}

int unzCloseIndexed(unzFile file) {
    if (!file) return UNZ_PARAMERROR;
    {
        std::lock_guard<std::mutex> guard(registryLock());
        registry().erase(file);
    }
    return unzClose(file);
}

int unzGetCentralDirOffset(unzFile file, ZPOS64_T* offset) {
    if (!file || !offset) return UNZ_PARAMERROR;
    ZipSource* source = lookup(file);
    if (!source) return UNZ_PARAMERROR;
    if (!readDirectoryRecord(source)) return UNZ_BADZIPFILE;
    *offset = source->centralDirOffset;
    return UNZ_OK;
}

int unzGetCurrentFileInfo2(unzFile file, unz_file_info64* info, unz_file_info64_internal* internal,
                           char* fileName, uLong fileNameSize, void* extraField, uLong extraFieldSize,
                           char* comment, uLong commentSize) {
    if (!file) return UNZ_PARAMERROR;
    int rc = unzGetCurrentFileInfo64(file, info, fileName, fileNameSize, extraField, extraFieldSize, comment,
                                     commentSize);
    if (rc != UNZ_OK || !internal) return rc;
    ZipSource* source = lookup(file);
    if (!source) return UNZ_PARAMERROR;
    ZPOS64_T local = 0;
    if (!readLocalHeaderOffset(source, unzGetOffset64(file), &local)) return UNZ_BADZIPFILE;
    internal->offset_curfile = local;
    return UNZ_OK;
}

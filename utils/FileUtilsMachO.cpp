// Library versions from the property list a Mach-O file embeds in its
// __TEXT,__info_plist section, or an ELF file in its ".info_plist" section.
// Every offset read from the file is checked against the mapping before use.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/ElfInfoPlist.h"
#include "platform/PropertyList.h"
#include "utils/FileUtils.h"
#include "utils/LibraryLog.h"

namespace AMBRELUtils {

namespace {

const char* const kComponent = "FileUtils";
constexpr uint32_t kMagic64 = 0xFEEDFACF;
constexpr uint32_t kSegment64 = 0x19;
constexpr uint64_t kHeaderSize = 32;
constexpr uint64_t kSegmentSize = 72;
constexpr uint64_t kSectionSize = 80;

// The whole file mapped read-only; released when the object goes.
class MappedFile {
public:
    MappedFile(const std::string& path, ambrel::Logger* logger) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            LibLog(logger, 50, kComponent, "Error Failed open the dylib %s while getting its version", path.c_str());
            return;
        }
        struct stat st;
        if (fstat(fd_, &st) != 0) {
            LibLog(logger, 50, kComponent, "Error Failed to fstat file '%s' while getting its version", path.c_str());
            return;
        }
        size_ = static_cast<uint64_t>(st.st_size);
        void* m = size_ ? mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0) : MAP_FAILED;
        if (m == MAP_FAILED) {
            LibLog(logger, 50, kComponent, "Error Failed map the dylib %s while getting its version", path.c_str());
            return;
        }
        data_ = static_cast<const unsigned char*>(m);
    }
    ~MappedFile() {
        if (data_) munmap(const_cast<unsigned char*>(data_), size_);
        if (fd_ >= 0) close(fd_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return data_ != nullptr; }
    const unsigned char* data() const { return data_; }
    uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    const unsigned char* data_ = nullptr;
    uint64_t size_ = 0;
};

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint64_t le64(const unsigned char* p) { return le32(p) | (uint64_t(le32(p + 4)) << 32); }
uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

bool isUniversal(const unsigned char* p) {
    return (p[0] == 0xCA && p[1] == 0xFE && p[2] == 0xBA && p[3] == 0xBE) ||
           (p[0] == 0xBE && p[1] == 0xBA && p[2] == 0xFE && p[3] == 0xCA);
}

std::string fixedName(const unsigned char* p) {
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 16));
}

// The CFBundleVersion of an embedded property list.
bool versionFromPlist(const std::string& bytes, StringUtils::PackageVersion& version) {
    platform::PlistValue plist;
    if (!platform::PropertyList::parse(bytes, plist) || !plist.isDictionary()) return false;
    const platform::PlistValue* v = plist.get("CFBundleVersion");
    if (!v || !v->isString()) return false;
    StringUtils::GetPackageVersionFromPackageVersionString(v->text, version);
    return true;
}

// Walks ncmds load commands of the image at `image` (limit bytes up to the
// end of the file) to the embedded property list.
bool walk(const unsigned char* image, uint64_t limit, uint32_t ncmds, bool verbose, ambrel::Logger* logger,
          StringUtils::PackageVersion& version) {
    uint64_t pos = kHeaderSize;
    for (uint32_t i = 0; i < ncmds; ++i) {
        if (pos >= limit || limit - pos < 8) return false;
        const uint32_t cmd = le32(image + pos);
        const uint32_t cmdsize = le32(image + pos + 4);
        if (verbose) LibLog(logger, 30, kComponent, "Type of load command 0x%x", cmd);
        if (cmd == kSegment64) {
            if (limit - pos < kSegmentSize) return false;
            const std::string segname = fixedName(image + pos + 8);
            const uint32_t nsects = le32(image + pos + 64);
            if (verbose)
                LibLog(logger, 30, kComponent, "Segment loaded: %s and it contains sections: %d", segname.c_str(),
                       static_cast<int>(nsects));
            if (segname == "__TEXT") {
                for (uint32_t s = 0; s < nsects; ++s) {
                    const uint64_t header = pos + kSegmentSize + uint64_t(s) * kSectionSize;
                    if (header >= limit || limit - header < kSectionSize) return false;
                    if (fixedName(image + header) != "__info_plist") continue;
                    const uint64_t size = le64(image + header + 40);
                    const uint64_t offset = le32(image + header + 48);
                    if (offset > limit || size > limit - offset) return false;
                    return versionFromPlist(
                        std::string(reinterpret_cast<const char*>(image + offset), static_cast<size_t>(size)),
                        version);  // only the first such section counts
                }
            }
        }
        // A zero size is not advanced past: every step left would read this
        // same command again, so the walk ends here rather than after up to
        // 2^32 identical steps.
        if (cmdsize == 0) return false;
        pos += cmdsize;
    }
    return false;
}

bool report(bool found, const std::string& path, ambrel::Logger* logger) {
    if (found) {
        LibLog(logger, 30, kComponent, "Version for the dylib %s successfully obtained", path.c_str());
    } else {
        LibLog(logger, 50, kComponent, "Error Failed to get the dylib %s  version", path.c_str());
    }
    return found;
}

}  // namespace

bool FileUtils::GetDynamicLibraryVersion(const std::string& path, StringUtils::PackageVersion& version,
                                         ambrel::Logger* logger) {
    bool found = false;
    {
        MappedFile file(path, logger);
        if (!file.ok()) return false;
        const unsigned char* p = file.data();
        if (platform::IsElfImage(p, file.size())) {
            std::string plist;
            found = platform::ReadElfInfoPlist(p, file.size(), plist) && versionFromPlist(plist, version);
            return report(found, path, logger);
        }
        if (file.size() >= 4 && isUniversal(p)) {
            LibLog(logger, 30, kComponent,
                   "Dynamic library is universal so calling the GetUniversalDynamicLibraryVersion method");
        } else {
            if (file.size() >= kHeaderSize && le32(p) == kMagic64 && le32(p + 16) != 0)
                found = walk(p, file.size(), le32(p + 16), false, logger, version);
            return report(found, path, logger);
        }
    }
    return GetUniversalDynamicLibraryVersion(path, version, logger);
}

bool FileUtils::GetUniversalDynamicLibraryVersion(const std::string& path, StringUtils::PackageVersion& version,
                                                  ambrel::Logger* logger) {
    MappedFile file(path, logger);
    if (!file.ok()) return false;
    const unsigned char* p = file.data();
    const uint64_t size = file.size();
    bool found = false;
    // Only the first architecture's slice is read.
    if (size >= 8 + 20) {
        const uint64_t slice = be32(p + 8 + 8);
        if (slice < size && size - slice >= 4) {
            const unsigned char* image = p + slice;
            const uint32_t magic = le32(image);
            if (magic != kMagic64) {
                LibLog(logger, 50, kComponent, "magic value of dylib not matched %x", magic);
            } else if (slice + kHeaderSize < size && le32(image + 16) != 0) {
                found = walk(image, size - slice, le32(image + 16), true, logger, version);
            }
        }
    }
    return report(found, path, logger);
}

bool FileUtils::getApplicationVersion(std::string bundle, std::string& version) {
    if (!AppendPath(bundle, "/Contents/Info.plist")) return false;
    if (!PathExists(bundle)) return false;
    platform::PlistValue plist;
    if (!platform::PropertyList::readFile(bundle, plist) || !plist.isDictionary()) return false;
    const platform::PlistValue* v = plist.get("CFBundleShortVersionString");
    if (!v) return false;
    version = v->text;
    return true;
}

}  // namespace AMBRELUtils

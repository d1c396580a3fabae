/*
 * Parses AppleDouble data into a list of named attribute values. ReadAppleDouble checks the
 * header, walks the entry table and takes the resource fork and the Finder information from it;
 * the attribute block behind the Finder information is walked in an inner loop. Numbers are
 * big-endian and go through be32 and be16. Offsets and lengths from the file pass within before
 * the data they point at is read, and values that are kept pass through keep, which limits their
 * total.
 */
#include "utils/zip/AppleDouble.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "utils/zip/ReadAt.h"

namespace AMBRELUtils {

namespace {

constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAttrMagic = 0x41545452;  // "ATTR"
constexpr uint32_t kResourceForkId = 2;
constexpr uint32_t kFinderInfoId = 9;
// The entry count fills the last two of these bytes, at offset 24, and the entry table follows
// directly.
constexpr size_t kHeaderSize = 26;
// Three 32-bit numbers: id, offset and length.
constexpr size_t kEntrySize = 12;
constexpr size_t kFinderInfoSize = 32;
constexpr size_t kAttrHeaderSize = 36;   // after the Finder information and 2 bytes of padding
constexpr size_t kAttrEntryFixed = 11;   // offset, length, flags, name length
constexpr size_t kMaxValueSize = 65536;  // the largest extended attribute Linux accepts
const char* const kAclAttribute = "com.apple.system.Security";

uint32_t be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool fail(std::string* reason, const char* text) {
    if (reason) *reason = text;
    return false;
}

// Subtracts rather than adding offset and length, so the sum cannot overflow; testing offset first
// keeps size - offset from wrapping. For size 100 and offset 90, length 10 fits and 11 does not.
bool within(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// Allocates length bytes up front, so callers must have checked length against the file and
// kMaxValueSize.
bool readValue(int fd, uint64_t offset, uint64_t length, std::vector<char>& value) {
    value.resize(static_cast<size_t>(length));
    return length == 0 || ReadAt(fd, value.data(), value.size(), offset);
}

}  // namespace

// Reads at explicit offsets through ReadAt. After a false result, attributes may still hold what
// was collected before the failure; reason may be null.
bool ReadAppleDouble(int fd, std::vector<AppleDoubleAttribute>& attributes, std::string* reason) {
    attributes.clear();
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(reason, "cannot read the AppleDouble data");
    const uint64_t size = static_cast<uint64_t>(st.st_size);

    unsigned char header[kHeaderSize];
    if (size < kHeaderSize || !ReadAt(fd, header, sizeof header, 0)) return fail(reason, "too short");
    if (be32(header) != kAppleDoubleMagic) return fail(reason, "no AppleDouble magic");
    const uint16_t count = be16(header + 24);
    if (!within(kHeaderSize, uint64_t(count) * kEntrySize, size)) return fail(reason, "entry table overruns");

    // The values of a sound file are disjoint parts of it: more bytes than
    // the file holds means records that point at the same data again, which
    // a crafted file could repeat until memory runs out.
    uint64_t kept = 0;
    auto keep = [&](AppleDoubleAttribute&& attribute) {
        kept += attribute.value.size();
        // With a 100-byte file, two records that both point at the same 60 bytes reach 120 and
        // stop the parse.
        if (kept > size) return false;
        attributes.push_back(std::move(attribute));
        return true;
    };
    // One resource fork and one Finder information (with its attribute
    // block) per file; repeated entries are ignored rather than walking the
    // same block again for every one of them.
    bool sawFork = false, sawFinderInfo = false;
    for (uint16_t i = 0; i < count; ++i) {
        unsigned char entry[kEntrySize];
        if (!ReadAt(fd, entry, sizeof entry, kHeaderSize + uint64_t(i) * kEntrySize)) {
            return fail(reason, "entry table unreadable");
        }
        const uint32_t id = be32(entry);
        const uint64_t offset = be32(entry + 4);
        const uint64_t length = be32(entry + 8);
        if (!within(offset, length, size)) return fail(reason, "entry overruns the data");

        if (id == kResourceForkId && length > 0) {
            // An oversized fork is skipped before sawFork is set, so a later one of acceptable
            // size can still be taken.
            if (sawFork || length > kMaxValueSize) continue;
            sawFork = true;
            AppleDoubleAttribute fork{"com.apple.ResourceFork", {}};
            if (!readValue(fd, offset, length, fork.value)) return fail(reason, "resource fork unreadable");
            if (!keep(std::move(fork))) return fail(reason, "attribute values overlap");
            continue;
        }
        if (id != kFinderInfoId || length < kFinderInfoSize || sawFinderInfo) continue;
        sawFinderInfo = true;

        AppleDoubleAttribute finder{"com.apple.FinderInfo", {}};
        if (!readValue(fd, offset, kFinderInfoSize, finder.value)) return fail(reason, "Finder information unreadable");
        // All-zero Finder information is not kept, but the attribute block behind it is still read
        // below.
        if (std::any_of(finder.value.begin(), finder.value.end(), [](char c) { return c != 0; })) {
            if (!keep(std::move(finder))) return fail(reason, "attribute values overlap");
        }

        // The attribute block follows the Finder information inside the same entry.
        const uint64_t attrStart = offset + kFinderInfoSize + 2;
        // An entry needs at least 32 + 2 + 36 = 70 bytes to hold an attribute header; a shorter
        // one carries Finder information alone.
        if (length < kFinderInfoSize + 2 + kAttrHeaderSize) continue;
        unsigned char attrHeader[kAttrHeaderSize];
        if (!ReadAt(fd, attrHeader, sizeof attrHeader, attrStart)) return fail(reason, "attribute header unreadable");
        if (be32(attrHeader) != kAttrMagic) continue;
        const uint16_t attrCount = be16(attrHeader + 34);
        uint64_t at = attrStart + kAttrHeaderSize;
        for (uint16_t a = 0; a < attrCount; ++a) {
            unsigned char fixed[kAttrEntryFixed];
            if (!within(at, kAttrEntryFixed, size) || !ReadAt(fd, fixed, sizeof fixed, at)) {
                return fail(reason, "attribute entry overruns the data");
            }
            // Value offsets count from the start of the file, not of the entry, hence the check
            // against the whole size below.
            const uint64_t valueOffset = be32(fixed);
            const uint64_t valueLength = be32(fixed + 4);
            const uint8_t nameLength = fixed[10];
            if (nameLength == 0 || !within(at + kAttrEntryFixed, nameLength, size)) {
                return fail(reason, "attribute name overruns the data");
            }
            std::string name(nameLength, '\0');
            if (!ReadAt(fd, name.data(), nameLength, at + kAttrEntryFixed)) return fail(reason, "attribute name unreadable");
            // The stored length can include the ending NUL, so the name is cut at the first one.
            name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
            if (!within(valueOffset, valueLength, size)) return fail(reason, "attribute value overruns the data");
            // Entries are padded to four bytes.
            at += (kAttrEntryFixed + nameLength + 3) & ~uint64_t(3);
            if (name.empty() || name == kAclAttribute || valueLength > kMaxValueSize) continue;
            AppleDoubleAttribute attribute{name, {}};
            if (!readValue(fd, valueOffset, valueLength, attribute.value)) return fail(reason, "attribute value unreadable");
            if (!keep(std::move(attribute))) return fail(reason, "attribute values overlap");
        }
    }
    return true;
}

}  // namespace AMBRELUtils

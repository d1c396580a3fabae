/*
 * Finds one named section in an in-memory ELF image and hands its bytes back as text.
 * ReadElfInfoPlist takes class and byte order from the identification bytes, checks that the
 * header, the section table and the name table lie inside the image, and then compares section
 * names in table order. The reads themselves check nothing, so each range has to pass Reader::fits
 * before it is touched.
 */
#include "platform/ElfInfoPlist.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr const char kSectionName[] = ".info_plist";

// Reads integers of the image's byte order; every read is bounds-checked by
// the caller before it is made.
struct Reader {
    const unsigned char* data;
    size_t size;
    bool big;

    uint64_t read(uint64_t offset, unsigned width) const {
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            // Bytes are taken most significant first: the bytes 34 12 read with width 2 and big
            // false take index 1, then 0, and give 0x1234.
            const uint64_t byte = data[offset + (big ? i : width - 1 - i)];
            v = (v << 8) | byte;
        }
        return v;
    }
    // Subtracting from size, not adding offset and length, keeps a huge 64-bit value from the
    // image from wrapping round and passing.
    bool fits(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
};

}  // namespace

bool IsElfImage(const unsigned char* data, size_t size) {
    return data && size >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F';
}

// plist is assigned just before the true return, so a false result leaves the caller's text as it
// was.
bool ReadElfInfoPlist(const unsigned char* data, size_t size, std::string& plist) {
    if (!IsElfImage(data, size) || size < 16) return false;
    const unsigned char elfClass = data[4];
    const unsigned char encoding = data[5];
    if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2)) return false;
    const bool wide = elfClass == 2;
    const Reader r{data, size, encoding == 2};

    // Header fields: section-header offset, entry size, count and the index
    // of the section-name table.
    const uint64_t headerSize = wide ? 64 : 52;
    if (!r.fits(0, headerSize)) return false;
    const uint64_t shoff = wide ? r.read(0x28, 8) : r.read(0x20, 4);
    const uint64_t shentsize = r.read(wide ? 0x3A : 0x2E, 2);
    const uint64_t shnum = r.read(wide ? 0x3C : 0x30, 2);
    const uint64_t shstrndx = r.read(wide ? 0x3E : 0x32, 2);
    const uint64_t minimumEntry = wide ? 64 : 40;
    if (shnum == 0 || shentsize < minimumEntry || shstrndx >= shnum) return false;
    // Once the whole table fits, the lambdas below can read any index under shnum without further
    // checks. The division cannot be by zero, since shentsize has already passed minimumEntry.
    if (shnum > (r.size / shentsize) || !r.fits(shoff, shnum * shentsize)) return false;

    auto sectionOffset = [&](uint64_t index) { return wide ? r.read(shoff + index * shentsize + 0x18, 8)
                                                           : r.read(shoff + index * shentsize + 0x10, 4); };
    auto sectionSize = [&](uint64_t index) { return wide ? r.read(shoff + index * shentsize + 0x20, 8)
                                                         : r.read(shoff + index * shentsize + 0x14, 4); };
    auto sectionType = [&](uint64_t index) { return r.read(shoff + index * shentsize + 4, 4); };

    const uint64_t namesOffset = sectionOffset(shstrndx);
    const uint64_t namesSize = sectionSize(shstrndx);
    if (!r.fits(namesOffset, namesSize)) return false;

    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t name = r.read(shoff + i * shentsize, 4);
        // A name too close to the end of the table to hold the 12 bytes compared next is skipped,
        // which keeps memcmp inside it.
        if (name >= namesSize || namesSize - name < sizeof kSectionName) continue;
        // The comparison includes the terminating zero, so a longer name such as ".info_plist2"
        // does not match.
        if (std::memcmp(data + namesOffset + name, kSectionName, sizeof kSectionName) != 0) continue;
        // SHT_NOBITS has no bytes in the file.
        if (sectionType(i) == 8) return false;
        const uint64_t offset = sectionOffset(i);
        uint64_t length = sectionSize(i);
        if (!r.fits(offset, length)) return false;
        while (length > 0 && data[offset + length - 1] == 0) --length;
        plist.assign(reinterpret_cast<const char*>(data + offset), static_cast<size_t>(length));
        return true;
    }
    return false;
}

}  // namespace platform

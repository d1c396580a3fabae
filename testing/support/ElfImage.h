#pragma once

// Small ELF images for the tests and the fuzz seeds of the ".info_plist"
// reader.

#include <cstdint>
#include <string>

namespace lftest {

// An ELF image: header, the section-name table, the plist bytes, then three
// section headers (null, ".shstrtab", the named section).
struct ElfLayout {
    bool wide = true;
    bool big = false;
    std::string sectionName = ".info_plist";
    uint32_t sectionType = 1;  // SHT_PROGBITS
};

inline std::string elfImage(const std::string& plist, const ElfLayout& l = ElfLayout()) {
    auto put = [&](std::string& s, size_t at, uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            s[at + (l.big ? width - 1 - i : i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const size_t header = l.wide ? 64 : 52, entry = l.wide ? 64 : 40;
    const std::string names = std::string("\0.shstrtab\0", 11) + l.sectionName + std::string(1, '\0');
    std::string s(header, '\0');
    s.replace(0, 4, "\x7F" "ELF");
    s[4] = l.wide ? 2 : 1;
    s[5] = l.big ? 2 : 1;
    s[6] = 1;
    const size_t namesAt = s.size();
    s += names;
    const size_t dataAt = s.size();
    s += plist;
    const size_t shoff = s.size();
    s += std::string(3 * entry, '\0');
    put(s, l.wide ? 0x28 : 0x20, shoff, l.wide ? 8 : 4);
    put(s, l.wide ? 0x3A : 0x2E, entry, 2);
    put(s, l.wide ? 0x3C : 0x30, 3, 2);
    put(s, l.wide ? 0x3E : 0x32, 1, 2);
    auto section = [&](int index, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
        const size_t at = shoff + index * entry;
        put(s, at, name, 4);
        put(s, at + 4, type, 4);
        put(s, at + (l.wide ? 0x18 : 0x10), offset, l.wide ? 8 : 4);
        put(s, at + (l.wide ? 0x20 : 0x14), size, l.wide ? 8 : 4);
    };
    section(1, 1, 3, namesAt, names.size());
    section(2, 11, l.sectionType, dataAt, plist.size());
    return s;
}

}  // namespace lftest

#pragma once

// Small Mach-O images for tests that read a library's version without loading it.

#include <cstdint>
#include <string>

namespace lftest {

inline void put32le(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void put64le(std::string& s, size_t at, uint64_t v) {
    put32le(s, at, static_cast<uint32_t>(v));
    put32le(s, at + 4, static_cast<uint32_t>(v >> 32));
}
inline void put32be(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}

inline const std::string kInfo =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>7.2.0.38</string>"
    "</dict></plist>";

// A thin 64-bit Mach-O image: a small unrelated command, then __TEXT with
// __text and __info_plist (whose data follows the commands).
inline std::string thinImage(const std::string& info = kInfo, uint32_t magic = 0xFEEDFACF, uint32_t firstCmdSize = 24) {
    const size_t segment = 72 + 2 * 80;
    std::string s(32 + 24 + segment, '\0');
    put32le(s, 0, magic);
    put32le(s, 16, 2);
    put32le(s, 20, static_cast<uint32_t>(24 + segment));
    put32le(s, 32, 0x2);  // some other command
    put32le(s, 36, firstCmdSize);
    size_t seg = 32 + 24;
    put32le(s, seg, 0x19);
    put32le(s, seg + 4, static_cast<uint32_t>(segment));
    s.replace(seg + 8, 6, "__TEXT");
    put32le(s, seg + 64, 2);
    s.replace(seg + 72, 6, "__text");
    size_t sect = seg + 72 + 80;
    s.replace(sect, 12, "__info_plist");
    put64le(s, sect + 40, info.size());
    put32le(s, sect + 48, static_cast<uint32_t>(s.size()));
    return s + info;
}

inline std::string fat(const std::string& slice) {
    std::string s(4096, '\0');
    put32be(s, 0, 0xCAFEBABE);
    put32be(s, 4, 1);
    put32be(s, 8, 0x01000007);
    put32be(s, 16, 4096);
    put32be(s, 20, static_cast<uint32_t>(slice.size()));
    return s + slice;
}

// A thin image whose embedded property list names this bundle version.
inline std::string imageWithVersion(const std::string& version) {
    return thinImage("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>" +
                     version + "</string></dict></plist>");
}

}  // namespace lftest

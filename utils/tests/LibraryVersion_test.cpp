#include <gtest/gtest.h>

#include <cstdint>

#include "testing/support/ElfImage.h"
#include "testing/support/MachOImage.h"
#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "utils/tests/LogCapture.h"

using AMBRELUtils::FileUtils;
using lftest::ElfLayout;
using lftest::elfImage;

namespace {

using lftest::fat;
using lftest::kInfo;
using lftest::put32be;
using lftest::thinImage;

bool readVersion(const std::string& path, StringUtils::PackageVersion& v) {
    return FileUtils::GetDynamicLibraryVersion(path, v);
}

TEST(LibraryVersion, ThinAndUniversal) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "thin.dylib", thinImage());
    lftest::WriteFile(dir / "fat.dylib", fat(thinImage()));
    for (const char* name : {"thin.dylib", "fat.dylib"}) {
        lftest::LogCapture log;
        StringUtils::PackageVersion v;
        EXPECT_TRUE(readVersion(dir / name, v)) << name;
        const long long expected[5] = {7, 2, 0, 38, 0};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(v.fields[i], expected[i]) << name;
        EXPECT_EQ(log.count("successfully obtained"), 1u);
        bool universal = std::string(name) == "fat.dylib";
        EXPECT_EQ(log.count("Dynamic library is universal"), universal ? 1u : 0u);
        EXPECT_EQ(log.count("Type of load command 0x"), universal ? 2u : 0u);
        EXPECT_EQ(log.count("Segment loaded: __TEXT and it contains sections: 2"), universal ? 1u : 0u);
    }
}

TEST(LibraryVersion, Failures) {
    lftest::ScratchDir dir;
    std::string thin = thinImage();
    std::string noSection = thin;
    noSection.replace(32 + 24 + 72 + 80, 12, "__other_sect");
    struct Case {
        std::string name, bytes, line;
    } cases[] = {
        {"fat32", fat(thinImage(kInfo, 0xFEEDFACE)), "magic value of dylib not matched feedface"},
        {"thin32", thinImage(kInfo, 0xFEEDFACE), "Failed to get the dylib"},
        {"nosection", noSection, "  version"},
        {"truncated", thin.substr(0, 32 + 24 + 50), "Failed to get the dylib"},
        {"truncated-sections", thin.substr(0, 32 + 24 + 72 + 100), "Failed to get the dylib"},
        {"truncated-data", thin.substr(0, thin.size() - 10), "Failed to get the dylib"},
        {"fat-truncated", fat(thin).substr(0, 4096 + 40), "Failed to get the dylib"},
        {"fat-slice-outside", fat("").substr(0, 4000), "Failed to get the dylib"},
        {"not-a-dict", thinImage("<plist><string>x</string></plist>"), "Failed to get the dylib"},
        {"zero-cmdsize", thinImage(kInfo, 0xFEEDFACF, 0), "Failed to get the dylib"},
        {"empty", "", "Error Failed map the dylib"},
    };
    for (const auto& c : cases) {
        lftest::WriteFile(dir / c.name, c.bytes);
        lftest::LogCapture log;
        StringUtils::PackageVersion v;
        EXPECT_FALSE(readVersion(dir / c.name, v)) << c.name;
        EXPECT_EQ(log.count(c.line), 1u) << c.name;
    }
    // A 64-bit universal header is not a universal file this reader knows.
    std::string fat64 = fat(thin);
    put32be(fat64, 0, 0xCAFEBABF);
    lftest::WriteFile(dir / "fat64", fat64);
    {
        lftest::LogCapture log;
        StringUtils::PackageVersion v;
        EXPECT_FALSE(readVersion(dir / "fat64", v));
        EXPECT_EQ(log.count("Dynamic library is universal"), 0u);
        EXPECT_EQ(log.count("Failed to get the dylib"), 1u);
    }
    lftest::LogCapture log;
    StringUtils::PackageVersion v;
    EXPECT_FALSE(readVersion(dir / "missing", v));
    EXPECT_EQ(log.count("Error Failed open the dylib " + dir / "missing" + " while getting its version"), 1u);
}

TEST(LibraryVersion, ApplicationVersion) {
    lftest::ScratchDir dir;
    ASSERT_TRUE(FileUtils::CreateDirectoryAtPathEx(dir / "A.app/Contents"));
    std::string version = "keep";
    EXPECT_FALSE(FileUtils::getApplicationVersion(dir / "A.app", version));
    lftest::WriteFile(dir / "A.app/Contents/Info.plist", kInfo);
    EXPECT_FALSE(FileUtils::getApplicationVersion(dir / "A.app", version));
    EXPECT_EQ(version, "keep");
    lftest::WriteFile(dir / "A.app/Contents/Info.plist",
                      "<plist><dict><key>CFBundleShortVersionString</key><string>26.1</string></dict></plist>");
    EXPECT_TRUE(FileUtils::getApplicationVersion(dir / "A.app", version));
    EXPECT_EQ(version, "26.1");
}

}  // namespace

TEST(LibraryVersion, ElfImages) {
    lftest::ScratchDir dir;
    const std::string padded = kInfo + std::string(8, '\0');
    ElfLayout narrowBig;
    narrowBig.wide = false;
    narrowBig.big = true;
    ElfLayout otherName;
    otherName.sectionName = ".info_plistx";
    ElfLayout noBits;
    noBits.sectionType = 8;
    const std::string good = elfImage(kInfo);
    std::string badNames = good;
    badNames[0x3E] = 7;  // section-name table index past the headers
    std::string farData = good;
    farData[good.size() - 64 + 0x1F] = 0x7F;  // data offset far past the end
    struct Case {
        std::string name, bytes;
        bool found;
    } cases[] = {
        {"elf64", good, true},
        {"elf32-big-endian", elfImage(padded, narrowBig), true},
        {"other-section-name", elfImage(kInfo, otherName), false},
        {"no-bits", elfImage(kInfo, noBits), false},
        {"bad-name-index", badNames, false},
        {"data-outside", farData, false},
        {"section-headers-cut", good.substr(0, good.size() - 10), false},
        {"header-only", good.substr(0, 20), false},
    };
    for (const auto& c : cases) {
        lftest::WriteFile(dir / c.name, c.bytes);
        StringUtils::PackageVersion v;
        EXPECT_EQ(readVersion(dir / c.name, v), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(v.fields[0] * 1000 + v.fields[1] * 100 + v.fields[3], 7238) << c.name;
        }
    }
}

TEST(LibraryVersion, BuiltLibraries) {
    // The install engine embeds its version; a library without the section has none.
    StringUtils::PackageVersion v, expected;
    StringUtils::GetPackageVersionFromPackageVersionString(LF_QVIM_VERSION, expected);
    ASSERT_TRUE(readVersion(LF_QVIM_LIBRARY, v));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.fields[i], expected.fields[i]);
    EXPECT_FALSE(readVersion(LF_TEST_NATIVELIB, v));
}

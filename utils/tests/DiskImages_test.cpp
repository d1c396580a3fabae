#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/Subprocess.h"
#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/StringUtils.h"

using AMBRELUtils::FileUtils;

namespace {

std::string be64(uint64_t v) {
    std::string out(8, '\0');
    for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<char>(v & 0xFF);
    return out;
}

// Body bytes followed by a 512-byte trailer naming offset and length.
std::string withTrailer(const std::string& body, uint64_t offset, uint64_t length) {
    std::string trailer(512, '\x5A');
    trailer.replace(216, 8, be64(offset));
    trailer.replace(224, 8, be64(length));
    return body + trailer;
}

const std::string kPlist = "<?xml version=\"1.0\"?><plist><dict><key>PackageData</key><string>aGVsbG8gbWV0YQ==</string>"
                           "</dict></plist>";

std::string noise(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('!' + (i * 7919) % 90);
    return s;
}

TEST(DmgTrailer, ReadsThePropertyListTheTrailerNames) {
    lftest::ScratchDir dir;
    const std::string body = noise(1000) + kPlist + noise(77);
    struct Case {
        std::string name, bytes;
        bool ok;
        std::string text;
    } cases[] = {
        {"plain", withTrailer(body, 1000, kPlist.size()), true, kPlist},
        {"partly outside", withTrailer(body, body.size() + 500, 100), true, std::string(12, '\x5A')},
        {"huge length", withTrailer(body, 1000, UINT64_MAX), false, ""},
        {"huge length from the start", withTrailer(body, 0, UINT64_MAX), false, ""},
        // Clamped to the file: the text runs into the trailer up to its first zero byte.
        {"huge but no wrap", withTrailer(body, 1000, UINT64_MAX - 2000), true, body.substr(1000) + std::string(216, '\x5A')},
        {"offset past end", withTrailer(body, body.size() + 512, 10), false, ""},
        {"stops at zero byte", withTrailer(std::string("ab\0cd", 5), 0, 5), true, "ab"},
        {"short file", std::string(511, 'x'), false, ""},
    };
    for (const auto& c : cases) {
        std::string path = dir / c.name;
        lftest::WriteFile(path, c.bytes);
        std::string text = "unchanged";
        EXPECT_EQ(FileUtils::GetEmbeddedDataFromDMG(path, text), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(text, c.text) << c.name;
        } else {
            EXPECT_EQ(text, "unchanged") << c.name;
        }
    }
    std::string text;
    EXPECT_FALSE(FileUtils::GetEmbeddedDataFromDMG(dir / "missing", text));
}

// A disk-image tool that fails to attach and lists what info.plist holds.
std::string fakeTool(const lftest::ScratchDir& dir, const std::string& infoPlist, int attachStatus = 1) {
    lftest::WriteFile(dir / "info.plist", infoPlist);
    std::string tool = dir / "hdiutil";
    lftest::WriteFile(tool, "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$@\" >> \"$d/calls\"\ncase \"$1\" in\n"
                            "attach) exit " + std::to_string(attachStatus) + ";;\n"
                            "info) cat \"$d/info.plist\";;\ndetach) exit 0;;\nesac\n");
    chmod(tool.c_str(), 0755);
    return tool;
}

std::string infoFor(const std::string& image, const std::string& mountPoint, const std::string& dev) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>images</key><array>"
           "<dict><key>image-path</key><string>/other.dmg</string><key>system-entities</key><array>"
           "<dict><key>dev-entry</key><string>/dev/disk3</string></dict></array></dict>"
           "<dict><key>image-path</key><string>" + image + "</string><key>system-entities</key><array>"
           "<dict><key>dev-entry</key><string>" + dev + "s1</string></dict>"
           "<dict><key>dev-entry</key><string>" + dev + "s2</string><key>mount-point</key><string>" + mountPoint +
           "</string></dict></array></dict></array></dict></plist>";
}

TEST(DmgMount, AlreadyAttachedImageIsFound) {
    lftest::ScratchDir dir;
    lftest::ScopedEnv tool("TRV_TOOL_HDIUTIL", fakeTool(dir, infoFor("/imgs/P.dmg", "/Volumes/P", "/dev/disk4")));
    std::string wanted = "/Volumes/Wanted", mountPath = "x";
    bool mountedNow = true;
    EXPECT_TRUE(FileUtils::MountDmgAtPath("/imgs/./P.dmg", wanted, mountPath, false, mountedNow));
    EXPECT_EQ(mountPath, "/Volumes/P");
    EXPECT_FALSE(mountedNow);
    EXPECT_EQ(lftest::ReadFile(dir / "calls"),
              "attach /imgs/./P.dmg -noverify -noautoopen -nobrowse -noautofsck -readonly -quiet -mountpoint "
              "/Volumes/Wanted\ninfo -plist\n");

    mountPath = "x";
    EXPECT_FALSE(FileUtils::MountDmgAtPath("/imgs/Q.dmg", wanted, mountPath, false, mountedNow));
    EXPECT_EQ(mountPath, "");

    std::string image;
    EXPECT_TRUE(FileUtils::GetDmgPathFromMountPath("/Volumes/P", image));
    EXPECT_EQ(image, "/imgs/P.dmg");
    image.clear();
    EXPECT_TRUE(FileUtils::GetDmgPathFromMountPath("/dev/disk4s1", image));
    EXPECT_EQ(image, "/imgs/P.dmg");
    image = "keep";
    EXPECT_FALSE(FileUtils::GetDmgPathFromMountPath("/Volumes/P/", image));
    EXPECT_FALSE(FileUtils::GetDmgPathFromMountPath("", image));
    EXPECT_EQ(image, "keep");
}

TEST(DmgMount, AttachAndDetachThroughTheTool) {
    lftest::ScratchDir dir;
    lftest::ScopedEnv tool("TRV_TOOL_HDIUTIL", fakeTool(dir, "not a plist", 0));
    std::string wanted = dir / "mnt", mountPath;
    bool mountedNow = false;
    EXPECT_TRUE(FileUtils::MountDmgAtPath("/imgs/P.dmg", wanted, mountPath, false, mountedNow));
    EXPECT_EQ(mountPath, wanted);
    EXPECT_TRUE(mountedNow);
    EXPECT_TRUE(FileUtils::UnmountDmgAtPath(wanted));
    std::string image;
    EXPECT_FALSE(FileUtils::GetDmgPathFromMountPath(wanted, image));  // unparsable list
    {
        lftest::ScopedEnv broken("TRV_TOOL_HDIUTIL", dir / "no-such-tool");
        EXPECT_FALSE(FileUtils::UnmountDmgAtPath(wanted));
        EXPECT_FALSE(FileUtils::MountDmgAtPath("/imgs/P.dmg", wanted, mountPath, false, mountedNow));
    }
}

TEST(DmgMount, ProjectToolAttachesFolderAndTarImages) {
    lftest::ScratchDir dir;
    lftest::ScopedEnv state("TRV_HDIUTIL_STATE", dir / "state");
    lftest::ScopedEnv tool("TRV_TOOL_HDIUTIL", LF_TRV_HDIUTIL);
    ASSERT_TRUE(FileUtils::CreateDirectoryAtPathEx(dir / "image/Install.app"));
    lftest::WriteFile(dir / "image/Install.app/file", "payload");
    int status = 1;
    ASSERT_TRUE(platform::Subprocess::run({"tar", "-cf", dir / "image.tar", "-C", dir / "image", "."}, status));
    ASSERT_EQ(status, 0);

    for (const std::string& image : {dir / "image", dir / "image.tar"}) {
        std::string wanted = dir / "Volumes/Disk", mountPath;
        bool mountedNow = false;
        ASSERT_TRUE(FileUtils::MountDmgAtPath(image, wanted, mountPath, false, mountedNow)) << image;
        EXPECT_TRUE(mountedNow);
        EXPECT_EQ(lftest::ReadFile(wanted + "/Install.app/file"), "payload");
        // A second attach finds the first.
        std::string other = dir / "Volumes/Other";
        EXPECT_TRUE(FileUtils::MountDmgAtPath(image, other, mountPath, false, mountedNow));
        EXPECT_FALSE(mountedNow);
        EXPECT_EQ(mountPath, wanted);
        std::string found;
        EXPECT_TRUE(FileUtils::GetDmgPathFromMountPath(wanted, found));
        EXPECT_EQ(found, image);
        EXPECT_TRUE(FileUtils::UnmountDmgAtPath(wanted));
        EXPECT_FALSE(FileUtils::PathExists(wanted + "/Install.app/file"));
        EXPECT_FALSE(FileUtils::UnmountDmgAtPath(wanted));
    }
}

std::string runProbe(const std::string& exe, const std::string& verb, const std::string& arg = "") {
    std::string out;
    int status = -1;
    std::vector<std::string> argv{exe, verb};
    if (!arg.empty()) argv.push_back(arg);
    EXPECT_TRUE(platform::Subprocess::run(argv, status, &out));
    EXPECT_EQ(status, 0);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string installProbe(const std::string& bundle) {
    std::string macos = bundle + "/Contents/MacOS";
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(macos));
    EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(LF_SELF_PROBE, macos + "/Install", true));
    return macos + "/Install";
}

TEST(SelfBundle, PathOfBundleOrBareExecutable) {
    EXPECT_EQ(runProbe(LF_SELF_PROBE, "selfpath"), std::string("1 ") + LF_SELF_PROBE);
    std::string bundled = std::string(LF_BINARY_DIR) + "/testbundle/Install.app/Contents/MacOS/Install";
    EXPECT_EQ(runProbe(bundled, "selfpath"), std::string("1 ") + LF_BINARY_DIR + "/testbundle/Install.app");
}

TEST(SelfBundle, PackageMetadataOfTheImageItRunsFrom) {
    lftest::ScratchDir root;
    lftest::ScopedEnv r("TRV_ROOT", root.path());
    installProbe(root / "Volumes/Suite/Install.app");
    std::string probe = root / "Volumes/Suite/Install.app/Contents/MacOS/Install";
    std::string image = root / "suite.dmg";
    lftest::ScopedEnv tool("TRV_TOOL_HDIUTIL", fakeTool(root, infoFor(image, root / "Volumes/Suite", "/dev/disk5")));

    lftest::WriteFile(image, withTrailer(noise(300) + kPlist, 300, kPlist.size()));
    EXPECT_EQ(runProbe(probe, "nimbo"), "1 hello meta");
    std::string noKey = "<plist><dict><key>Other</key><string>aGk=</string></dict></plist>";
    lftest::WriteFile(image, withTrailer(noKey, 0, noKey.size()));
    EXPECT_EQ(runProbe(probe, "nimbo"), "0 ");
    std::string noString = "<plist><dict><key>PackageData</key><data>aGk=</data></dict></plist>";
    lftest::WriteFile(image, withTrailer(noString, 0, noString.size()));
    EXPECT_EQ(runProbe(probe, "nimbo"), "0 ");
}

TEST(SelfBundle, ImageFoundFromTheVolumeOrAnIdenticalCopy) {
    lftest::ScratchDir root;
    lftest::ScopedEnv r("TRV_ROOT", root.path());
    const std::string volume = root / "Volumes/Suite";
    std::string onVolume = installProbe(volume + "/Install.app");
    std::string copy = installProbe(root / "copy/Install.app");
    std::string other = installProbe(root / "other/Install.app");
    lftest::WriteFile(root / "other/Install.app/Contents/extra", "differs");
    // The attached image as the disk-image tool records it: a removable volume.
    lftest::WriteFile(root / "state", root / "suite.dmg" + "\t" + volume + "\t/dev/trvdisk2\tcopy\n");
    lftest::ScopedEnv state("TRV_HDIUTIL_STATE", root / "state");
    lftest::ScopedEnv tool("TRV_TOOL_HDIUTIL", fakeTool(root, infoFor(root / "suite.dmg", volume, "/dev/trvdisk2")));

    const std::string found = "1 " + root / "suite.dmg" + " " + volume;
    EXPECT_EQ(runProbe(onVolume, "selfdmg"), found);
    EXPECT_EQ(runProbe(copy, "selfdmg"), found);
    EXPECT_EQ(runProbe(other, "selfdmg"), "0  unset");
    // A source folder names where the bundle came from.
    EXPECT_EQ(runProbe(other, "selfdmg", root / "copy"), found);
    // The tool no longer lists the image: the volume's mount path is still handed out.
    fakeTool(root, infoFor("/elsewhere.dmg", "/Volumes/Elsewhere", "/dev/disk9"));
    EXPECT_EQ(runProbe(onVolume, "selfdmg"), "0  " + volume);
}

TEST(SelfBundle, OnlyTheMarkedTempCopyIsDeleted) {
    std::string guid;
    StringUtils::GUIDString(guid);
    const std::string marked = "/tmp/" + guid;
    std::string probe = installProbe(marked + "/Install.app");
    lftest::WriteFile(marked + "/other-file", "x");
    // Without the marker nothing goes.
    EXPECT_EQ(runProbe(probe, "delete-temp"), "0");
    EXPECT_TRUE(FileUtils::PathExists(marked + "/other-file"));
    ASSERT_TRUE(markTempCopyFolder(marked));
    EXPECT_EQ(runProbe(probe, "delete-temp"), "1");
    EXPECT_FALSE(FileUtils::PathExists(marked));

    // A bundle the user keeps under /tmp, even with a copied marker, stays.
    lftest::ScratchDir work;
    probe = installProbe(work / "Install.app");
    lftest::WriteFile(work / ".trv-temp-copy", work.path().substr(work.path().rfind('/') + 1));
    EXPECT_FALSE(markTempCopyFolder(work.path()));
    EXPECT_EQ(runProbe(probe, "delete-temp"), "0");
    EXPECT_TRUE(FileUtils::PathExists(work / "Install.app"));
    // Outside /tmp nothing is deleted either.
    EXPECT_EQ(runProbe(std::string(LF_BINARY_DIR) + "/testbundle/Install.app/Contents/MacOS/Install", "delete-temp"), "0");
}

}  // namespace

/*
 * Checks which folders the chooser accepts and which error number a refused one gets. Most cases
 * hand the shared ZQMOpenPanelDelegate a FakeFacts, whose answers replace those of the file
 * system, and then read the number that checkIfFolderInstallable leaves. The filter, machine and
 * mount point tests set no fakes and work on real folders. The fakes are locals of a test while
 * the delegate is shared, so TearDown takes them out again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <string>

#include "testing/support/ScratchDir.h"
#include "ui/chooser/FolderChooser.h"

using namespace AMBRELUtils::UIUtils;

namespace {

// One folder's facts, each either a value or unreadable.
struct FakeFacts : VolumeFacts {
    // These defaults describe a folder that passes, so a case changes just the fact it is about.
    // Each "Known" flag set to false makes its query fail.
    bool exists = true;
    bool package = false;
    bool typeKnown = true;
    std::string type = "ext4";
    bool infoKnown = true;
    bool removable = false;
    bool writable = true;
    bool unmountable = false;
    std::string home = "/home/ann";
    bool lockKnown = true;
    bool locked = false;
    bool readOnlyKnown = true;
    bool readOnly = false;
    bool caseKnown = true;
    bool sensitive = false;
    bool pointKnown = true;
    std::string point = "/";

    // The path is ignored here and in the other queries: the facts hold for whatever folder is
    // asked about.
    bool isFolder(const std::string&) override { return exists; }
    bool isPackage(const std::string&) override { return package; }
    // The comma expression writes the value and yields true, but only when the fact is known;
    // otherwise the result is false and the caller's variable stays as it was.
    bool fileSystemType(const std::string&, std::string& t) override { return typeKnown && (t = type, true); }
    bool volumeInfo(const std::string&, bool& r, bool& w, bool& u) override {
        // One flag covers all three answers: they are unreadable together.
        if (!infoKnown) return false;
        r = removable, w = writable, u = unmountable;
        return true;
    }
    std::string homeFolder() override { return home; }
    bool isLocked(const std::string&, bool& l) override { return lockKnown && (l = locked, true); }
    bool isReadOnly(const std::string&, bool& r) override { return readOnlyKnown && (r = readOnly, true); }
    bool isCaseSensitive(const std::string&, bool& s) override { return caseKnown && (s = sensitive, true); }
    bool mountPoint(const std::string&, std::string& p) override { return pointKnown && (p = point, true); }
};

class Installability : public ::testing::Test {
protected:
    void TearDown() override { ZQMOpenPanelDelegate::sharedDelegate().setFacts(nullptr); }
    // The error number a folder gets with these facts ("-" when it passes).
    std::string Verdict(FakeFacts& facts, const std::string& path) {
        ZQMOpenPanelDelegate::sharedDelegate().setFacts(&facts);
        // A folder that passes leaves the number alone, so "-" surviving must go together with a
        // true result, and any other text with false.
        std::string number = "-";
        const bool ok = checkIfFolderInstallable(path, number);
        EXPECT_EQ(ok, number == "-") << number;
        return number;
    }
};

// The rows also fix the order of the checks. Where a folder would fail two of them, the earlier
// one gives the number: 3 for the volume comes before 1 for a mount point, and 6 for a lock before
// 5 for case. An unreadable fact is not treated alike everywhere: an unknown type or mount point
// passes, unknown volume information outside home gives 3, and an unknown lock, read-only flag or
// case answer gives 7.
TEST_F(Installability, TheFirstRefusedCheckNamesTheNumber) {
    struct Case {
        const char* name;
        std::string path;
        void (*set)(FakeFacts&);
        const char* number;
    } cases[] = {
        {"a plain local folder", "/data/apps", [](FakeFacts&) {}, "-"},
        {"missing", "/data/none", [](FakeFacts& f) { f.exists = false; }, "7"},
        {"package", "/data/X.app", [](FakeFacts& f) { f.package = true; }, "7"},
        {"smbfs", "/data/apps", [](FakeFacts& f) { f.type = "smbfs"; }, "4"},
        {"nfs4", "/data/apps", [](FakeFacts& f) { f.type = "nfs4"; }, "4"},
        {"cifs, even writable", "/data/apps", [](FakeFacts& f) { f.type = "cifs"; }, "4"},
        {"overlay is local", "/data/apps", [](FakeFacts& f) { f.type = "overlay"; }, "-"},
        {"type unreadable skips the network test", "/data/apps", [](FakeFacts& f) { f.typeKnown = false; }, "-"},
        {"removable outside home", "/media/stick/apps", [](FakeFacts& f) { f.removable = true; }, "3"},
        {"removable under home", "/home/ann/stick", [](FakeFacts& f) { f.removable = true; }, "-"},
        {"unmountable outside home", "/mnt/x", [](FakeFacts& f) { f.unmountable = true; }, "3"},
        {"no volume information outside home", "/data/apps", [](FakeFacts& f) { f.infoKnown = false; }, "3"},
        {"not writable outside home", "/data/apps", [](FakeFacts& f) { f.writable = false; }, "3"},
        {"removable with no home known", "/data/apps",
         [](FakeFacts& f) {
             f.removable = true;
             // An empty home must not count as a prefix of each path; if it did, the removable
             // volume would pass as lying under home.
             f.home.clear();
         },
         "3"},
        {"locked", "/data/apps", [](FakeFacts& f) { f.locked = true; }, "6"},
        {"attributes unreadable", "/data/apps", [](FakeFacts& f) { f.lockKnown = false; }, "7"},
        {"read-only", "/home/ann/ro", [](FakeFacts& f) { f.readOnly = true; }, "6"},
        {"read-only flag unreadable", "/data/apps", [](FakeFacts& f) { f.readOnlyKnown = false; }, "7"},
        {"case-sensitive", "/data/apps", [](FakeFacts& f) { f.sensitive = true; }, "5"},
        {"case answer unreadable", "/data/apps", [](FakeFacts& f) { f.caseKnown = false; }, "7"},
        {"the volume's mount point", "/data", [](FakeFacts& f) { f.point = "/data"; }, "1"},
        {"mount point unknown passes", "/data", [](FakeFacts& f) { f.pointKnown = false; }, "-"},
        {"an external volume's mount point outside home", "/media/stick",
         [](FakeFacts& f) {
             // Two reasons to refuse at once: the removable volume alone gives 3, the mount point
             // alone 1.
             f.removable = true;
             f.point = "/media/stick";
         },
         "3"},
        {"locked beats case-sensitive", "/data/apps",
         [](FakeFacts& f) {
             // Alone, the lock gives 6 and case sensitivity 5; together the lock is reported.
             f.locked = true;
             f.sensitive = true;
         },
         "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New facts for each row, so one row's change does not leak into the next.
        FakeFacts facts;
        c.set(facts);
        EXPECT_EQ(Verdict(facts, c.path), c.number);
    }
}

// checkIfFolderInstallable lets an empty path through without consulting the facts, which here say
// that nothing exists. The delegate's own isInstallableFile has no such exception and refuses it
// with 7.
TEST_F(Installability, AnEmptyPathPassesUntouched) {
    FakeFacts facts;
    facts.exists = false;
    ZQMOpenPanelDelegate::sharedDelegate().setFacts(&facts);
    std::string number = "untouched";
    EXPECT_TRUE(checkIfFolderInstallable("", number));
    EXPECT_EQ(number, "untouched");
    EXPECT_FALSE(ZQMOpenPanelDelegate::sharedDelegate().isInstallableFile("", number));
    EXPECT_EQ(number, "7");
}

TEST_F(Installability, TheFilterShowsOnlyPlainFolders) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "file", "x");
    // An empty folder: its name alone is enough to have it treated as a package.
    mkdir((dir / "X.app").c_str(), 0755);
    mkdir((dir / "plain").c_str(), 0755);
    ZQMOpenPanelDelegate& d = ZQMOpenPanelDelegate::sharedDelegate();
    EXPECT_TRUE(d.restrictFileOrPackage(dir / "plain"));
    EXPECT_TRUE(d.isValidFilename(dir / "plain"));
    for (const std::string& p : {std::string(), dir / "file", dir / "X.app", dir / "none"}) {
        EXPECT_FALSE(d.restrictFileOrPackage(p)) << p;
        EXPECT_FALSE(d.shouldShowFilename(p)) << p;
    }
}

// The facts of this machine's own file systems.
TEST_F(Installability, OnThisMachinesFileSystems) {
    // No facts are set here, so the answers depend on where the scratch folder lies: it has to be
    // on a volume that passes the network and volume checks.
    lftest::ScratchDir dir;
    const std::string fresh = dir / "fresh";
    ASSERT_EQ(mkdir(fresh.c_str(), 0755), 0);
    std::string number = "0";
    EXPECT_TRUE(checkIfFolderInstallable(fresh, number)) << number;
    EXPECT_EQ(number, "0");
    {
        // Without this variable the same folder passed just above; with it, the case check refuses
        // it with 5.
        lftest::ScopedEnv sensitive("TRV_CASE_SENSITIVE", "1");
        EXPECT_FALSE(checkIfFolderInstallable(fresh, number));
        EXPECT_EQ(number, "5");
    }
    // The refusal above left "5" behind, so the number is reset.
    number = "0";
    // The root is refused as a mount point, which also shows that none of the earlier checks
    // stopped it.
    EXPECT_FALSE(checkIfFolderInstallable("/", number));
    EXPECT_EQ(number, "1");
    EXPECT_FALSE(checkIfFolderInstallable(dir / "missing", number));
    EXPECT_EQ(number, "7");

    // The locked test answers on tmpfs and overlay as on any other.
    bool locked = true;
    // locked starts as true, so the false seen next must have been written by the call.
    EXPECT_TRUE(VolumeFacts::system().isLocked(fresh, locked));
    EXPECT_FALSE(locked);
    EXPECT_TRUE(VolumeFacts::system().isLocked("/", locked));
    EXPECT_FALSE(locked);
    char shm[] = "/dev/shm/lftest-XXXXXX";
    // mkdtemp fills in the name in place, hence the writable array. Where the folder can't be
    // made, this part is skipped.
    if (mkdtemp(shm)) {
        EXPECT_TRUE(VolumeFacts::system().isLocked(shm, locked));
        EXPECT_FALSE(locked);
        rmdir(shm);
    }
}

TEST_F(Installability, MountPointLookup) {
    lftest::ScratchDir dir;
    std::string parentPoint, point;
    // The later comparison rests on this value, so the test stops if it can't be had.
    ASSERT_TRUE(getVolumeMountPoint(dir.path(), parentPoint));
    // Three levels that don't exist still resolve to the mount point of the folder above them.
    EXPECT_TRUE(getVolumeMountPoint(dir / "missing/deeper/still", point));
    EXPECT_EQ(point, parentPoint);
    EXPECT_TRUE(getVolumeMountPoint("/", point));
    EXPECT_EQ(point, "/");
    // Only absolute paths can be looked up: an empty or relative one fails.
    EXPECT_FALSE(getVolumeMountPoint("", point));
    EXPECT_FALSE(getVolumeMountPoint("relative/path", point));
    EXPECT_TRUE(isVolumeRootPath("/"));
    EXPECT_FALSE(isVolumeRootPath(dir.path()));
    EXPECT_FALSE(isVolumeRootPath("relative"));
}

}  // namespace

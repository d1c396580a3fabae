#include "platform/VerifiedCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/CodeSignature.h"
#include "platform/tools/CodeSigner.h"
#include "platform/tools/PssrSigner.h"
#include "testing/support/ScratchDir.h"

namespace cs = platform::codesign;
namespace fs = std::filesystem;

namespace {

struct Key {
    std::string priv;
    std::string pub;
};

const Key& Signer() {
    static Key k = [] {
        Key key;
        lfsign::MakeKeyPair(2048, key.priv, key.pub);
        return key;
    }();
    return k;
}

void Sign(const std::string& path, const std::string& privateKey = Signer().priv) {
    lfsign::CodeSignRequest request;
    request.identifier = "com.tarvo.test";
    std::string error;
    ASSERT_TRUE(lfsign::CodeSign(path, privateKey, request, error)) << error;
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// packages/Package (a package folder), packages/Tool.app (a bundle) and
// packages/QVIM.dylib (a file), each signed.
struct Packages {
    lftest::ScratchDir dir;
    std::string source = dir / "packages";
    std::string target = dir / "installed/box";

    Packages() {
        fs::create_directories(source + "/Package/core");
        lftest::WriteFile(source + "/Package/Application.json", "{}");
        lftest::WriteFile(source + "/Package/core/run", "program");
        ::chmod((source + "/Package/core/run").c_str(), 0755);
        ::symlink("core/run", (source + "/Package/current").c_str());
        fs::create_directories(source + "/Tool.app/Contents/MacOS");
        lftest::WriteFile(source + "/Tool.app/Contents/MacOS/Tool", "tool");
        lftest::WriteFile(source + "/QVIM.dylib", "engine");
        for (const char* p : {"Package", "Tool.app", "QVIM.dylib"}) Sign(source + "/" + p);
    }
    std::string operator/(const std::string& rel) const { return source + "/" + rel; }
};

}  // namespace

TEST(VerifiedCopy, EachFormIsCopiedVerifiedAndPlacedWithItsSignature) {
    Packages p;
    // An older copy in place, with a file the new one does not have.
    fs::create_directories(p.target + "/Package");
    lftest::WriteFile(p.target + "/Package/old.txt", "old");
    std::string error;
    for (const char* name : {"Package", "Tool.app", "QVIM.dylib"}) {
        ASSERT_TRUE(platform::InstallVerified(p / name, p.target, Signer().pub, error)) << name << ": " << error;
        EXPECT_TRUE(cs::VerifyPinned(p.target + "/" + name, Signer().pub)) << name;
    }
    EXPECT_EQ(Names(p.target),
              (std::set<std::string>{"Package", "Package.trvsig", "Tool.app", "QVIM.dylib", "QVIM.dylib.trvsig"}));
    EXPECT_FALSE(fs::exists(p.target + "/Package/old.txt"));
    EXPECT_TRUE(fs::is_symlink(p.target + "/Package/current"));
    EXPECT_EQ(fs::status(p.target + "/Package/core/run").permissions() & fs::perms::all, fs::perms(0755));
}

TEST(VerifiedCopy, ARefusedPackagePlacesNothingAndLeavesNoStage) {
    struct Case {
        const char* what;
        const char* name;
        void (*spoil)(const Packages& p);
    } cases[] = {
        {"a file added", "Package", [](const Packages& p) { lftest::WriteFile(p / "Package/core/evil.sh", "x"); }},
        {"a byte changed", "QVIM.dylib", [](const Packages& p) { lftest::WriteFile(p / "QVIM.dylib", "engins"); }},
        {"a link added in a bundle", "Tool.app",
         [](const Packages& p) { ::symlink("/etc/passwd", (p / "Tool.app/Contents/passwd").c_str()); }},
        {"a mode changed", "Package", [](const Packages& p) { ::chmod((p / "Package/core/run").c_str(), 0777); }},
        {"no signature", "QVIM.dylib", [](const Packages& p) { ::unlink((p / "QVIM.dylib.trvsig").c_str()); }},
        {"the signature a link", "QVIM.dylib",
         [](const Packages& p) {
             ::rename((p / "QVIM.dylib.trvsig").c_str(), (p / "elsewhere").c_str());
             ::symlink((p / "elsewhere").c_str(), (p / "QVIM.dylib.trvsig").c_str());
         }},
        {"another signer", "Package",
         [](const Packages& p) {
             std::string priv, pub;
             lfsign::MakeKeyPair(2048, priv, pub);
             Sign(p / "Package", priv);
         }},
        {"the package is a link", "Linked",
         [](const Packages& p) { ::symlink(p.source.c_str(), (p / "Linked").c_str()); }},
        {"a folder above is a link", "via/Package",
         [](const Packages& p) { ::symlink(p.source.c_str(), (p / "via").c_str()); }},
    };
    for (const auto& c : cases) {
        Packages p;
        c.spoil(p);
        fs::create_directories(p.target);
        lftest::WriteFile(p.target + "/kept.txt", "kept");
        std::string error;
        EXPECT_FALSE(platform::InstallVerified(p / c.name, p.target, Signer().pub, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(Names(p.target), std::set<std::string>{"kept.txt"}) << c.what;
    }
}

TEST(VerifiedCopy, APrivateCopyIsUsedWhereItIsAndGoesWithItsHolder) {
    Packages p;
    std::string privatePath, error;
    {
        platform::VerifiedCopy copy;
        ASSERT_TRUE(copy.MakePrivate(p / "Package", p.dir.path(), Signer().pub, error)) << error;
        EXPECT_EQ(lftest::ReadFile(copy.path() + "/core/run"), "program");
        // Changes to the source afterwards do not reach the copy.
        lftest::WriteFile(p / "Package/core/run", "changed");
        EXPECT_EQ(lftest::ReadFile(copy.path() + "/core/run"), "program");
        EXPECT_EQ(Names(p.dir.path()).size(), 2u);  // packages and the private folder
    }
    EXPECT_EQ(Names(p.dir.path()), std::set<std::string>{"packages"});
    platform::VerifiedCopy refused;
    EXPECT_FALSE(refused.MakePrivate(p / "Package", p.dir.path(), Signer().pub, error));
    EXPECT_EQ(refused.path(), "");
    EXPECT_EQ(Names(p.dir.path()), std::set<std::string>{"packages"});
}

TEST(VerifiedCopy, InPlaceOnlyWhenTheWholePackageIsRootsAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    struct Case {
        const char* what;
        void (*spoil)(const Packages& p);
    } cases[] = {
        {"a file another user owns", [](const Packages& p) { ::lchown((p / "Package/core/run").c_str(), 65534, 65534); }},
        {"a folder writable by group", [](const Packages& p) { ::chmod((p / "Package/core").c_str(), 0775); }},
        {"the signature another user's", [](const Packages& p) { ::chown((p / "Package.trvsig").c_str(), 65534, 0); }},
        {"a folder above another user's", [](const Packages& p) { ::chown(p.source.c_str(), 65534, 0); }},
    };
    for (const auto& c : cases) {
        Packages p;
        std::string error;
        ASSERT_TRUE(platform::OnlyRootCanChangePackage(p / "Package", error)) << error;
        platform::VerifiedCopy copy;
        std::string use;
        ASSERT_TRUE(platform::VerifyPackage(p / "Package", p.dir.path(), Signer().pub, copy, use, error)) << error;
        EXPECT_EQ(use, p / "Package");

        c.spoil(p);
        EXPECT_FALSE(platform::OnlyRootCanChangePackage(p / "Package", error)) << c.what;
        ASSERT_TRUE(platform::VerifyPackage(p / "Package", p.dir.path(), Signer().pub, copy, use, error)) << error;
        EXPECT_EQ(use, copy.path()) << c.what;
        lftest::WriteFile(p / "Package/added", "x");
        EXPECT_FALSE(platform::VerifyPackage(p / "Package", p.dir.path(), Signer().pub, copy, use, error)) << c.what;
    }
}

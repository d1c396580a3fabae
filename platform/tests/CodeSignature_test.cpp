/*
 * Checks package signing from end to end: small files, bundles and package folders are built in a
 * scratch folder, signed with the signer library and then verified through the library calls or
 * the trv-codesign command line tool. Most tests follow one pattern: sign, confirm that the result
 * is valid, change one thing, and expect a specific failure. The valid result in between matters,
 * because without it a later failure could come from a bad setup. Two keys are used: a throwaway
 * pair made at run time, and the build's own key, which the tool's trusted anchor accepts.
 */
#include "platform/CodeSignature.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "lf/BuildKeys.h"
#include "platform/tools/CodeSigner.h"
#include "platform/tools/PssrSigner.h"
#include "testing/support/ScratchDir.h"

namespace cs = platform::codesign;

namespace {

struct Key {
    std::string priv;
    std::string pub;
};

// The pair is made on the first call and kept for the rest of the process, so the slow key
// generation runs once. Every caller sees the same pair, which is why a signature made with priv
// in one call can be checked with pub from another.
const Key& ThrowAway() {
    static Key k = [] {
        Key key;
        lfsign::MakeKeyPair(2048, key.priv, key.pub);
        return key;
    }();
    return k;
}

// Reads the private key from the build folder. Tests assert that the result is not empty before
// they sign with it, so a missing key file shows up as that and not as a confusing signing error.
std::string BuildKey() {
    std::string key;
    lfsign::ReadTextFile(std::string(LF_BINARY_DIR) + "/keys/codesign.key", key);
    return key;
}

// Install.app/Contents/MacOS/Install and a resource.
std::string MakeBundle(const lftest::ScratchDir& dir) {
    // Parents are made before children because mkdir makes one level at a time. File modes are not
    // set here, so a test that depends on a mode sets it itself before signing.
    const std::string app = dir / "Install.app";
    ::mkdir(app.c_str(), 0755);
    ::mkdir((app + "/Contents").c_str(), 0755);
    ::mkdir((app + "/Contents/MacOS").c_str(), 0755);
    ::mkdir((app + "/Contents/Resources").c_str(), 0755);
    lftest::WriteFile(app + "/Contents/MacOS/Install", "executable bytes");
    lftest::WriteFile(app + "/Contents/Resources/Driver.xml", "<DriverInfo/>");
    return app;
}

// Signing again replaces the earlier seal with one for the present contents, which tests use to
// get back to a valid state. The signer becomes the first of three authorities. A failed assertion
// here leaves this helper but not the calling test, which goes on to its next line.
void Sign(const std::string& path, const std::string& key, const std::string& signer = "Tarvo Inc.") {
    lfsign::CodeSignRequest request;
    request.identifier = "com.tarvo.install";
    request.teamIdentifier = "LFTEST";
    request.authorities = {signer, "Mid CA", "Root"};
    std::string error;
    ASSERT_TRUE(lfsign::CodeSign(path, key, request, error)) << error;
}

// status is the tool's exit code, or -1 when it could not be started or was ended by a signal.
// output holds stdout and stderr together, in the order they reached the pipe.
struct ToolRun {
    int status;
    std::string output;
};

// The command goes through a shell. Quotes inside args therefore work, and '-R=anchor trusted'
// arrives as one argument, but paths are passed unquoted and must hold no spaces or shell
// characters.
ToolRun RunTool(const std::string& args) {
    const std::string cmd = std::string(LF_BINARY_DIR) + "/platform/trv-codesign " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ToolRun run{-1, ""};
    if (!p) return run;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
    // The output is read to its end before this call, so the tool is not cut off while still
    // writing. pclose gives a wait status, not an exit code: an exit with 3 has to be unpacked by
    // WEXITSTATUS. If the tool's binary is missing, the shell itself exits with 127, so that is
    // the status seen, not -1.
    int st = ::pclose(p);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

}  // namespace

TEST(CodeSignature, BundleSealAndTampering) {
    lftest::ScratchDir dir;
    const std::string app = MakeBundle(dir);
    Sign(app, ThrowAway().priv);
    cs::SignatureInfo info;
    ASSERT_EQ(cs::Verify(app, info), cs::Status::Valid);
    EXPECT_EQ(info.authorities, (std::vector<std::string>{"Tarvo Inc.", "Mid CA", "Root"}));
    // One seal for each of the two files, Install and Driver.xml; the folders add none.
    EXPECT_EQ(info.seals.size(), 2u);
    EXPECT_TRUE(cs::VerifyPinned(app, ThrowAway().pub));
    // The same signature that Verify calls valid is refused here: Verify checks that seal and
    // signature agree, while the pinned form also demands a particular key.
    EXPECT_FALSE(cs::VerifyPinned(app, LF_BUILD_CODESIGN_PUBLIC_KEY));

    // Changed, added and removed files all break the seal.
    lftest::WriteFile(app + "/Contents/Resources/Driver.xml", "<DriverInfo changed='1'/>");
    EXPECT_EQ(cs::Verify(app, info), cs::Status::SealBroken);
    // Signed again so that the next change starts from a valid bundle; otherwise the added file
    // would prove nothing, the seal being broken already.
    Sign(app, ThrowAway().priv);
    lftest::WriteFile(app + "/Contents/Resources/extra.dylib", "new code");
    EXPECT_EQ(cs::Verify(app, info), cs::Status::SealBroken);
    ::remove((app + "/Contents/Resources/extra.dylib").c_str());
    // Taking the extra file away makes the old signature valid again without signing, so the
    // result depends on what is there now and not on what happened in between.
    EXPECT_EQ(cs::Verify(app, info), cs::Status::Valid);
    ::remove((app + "/Contents/Resources/Driver.xml").c_str());
    EXPECT_EQ(cs::Verify(app, info), cs::Status::SealBroken);
}

TEST(CodeSignature, SignatureFileTampering) {
    lftest::ScratchDir dir;
    const std::string file = dir / "TarvoDAX.dylib";
    lftest::WriteFile(file, "library");
    cs::SignatureInfo info;
    // With no signature file the answer is NotSigned. Once something lies under that name but
    // cannot be accepted, the answer is InvalidSignature, as the cases below show.
    EXPECT_EQ(cs::Verify(file, info), cs::Status::NotSigned);
    Sign(file, ThrowAway().priv);
    EXPECT_EQ(cs::SignatureFileFor(file), file + ".trvsig");
    ASSERT_EQ(cs::Verify(file, info), cs::Status::Valid);

    const std::string original = lftest::ReadFile(file + ".trvsig");
    // Each edit replaces the first match of from in the signature file, while the library file
    // stays as it was. Every failure therefore comes from the signature text alone.
    struct {
        const char* what;
        std::string from;
        std::string to;
    } edits[] = {
        {"authority renamed", "Authority=Tarvo Inc.", "Authority=Tarvo Inc. X"},
        {"seal replaced", "Seal=", "Seal=0"},
        {"header", "trvsig 1", "trvsig 2"},
        {"unknown field", "Format=file\n", "Format=file\nExtra=1\n"},
        {"signature cut", "Signature=", "Signature=AAAA"},
    };
    for (const auto& e : edits) {
        std::string edited = original;
        // If from is not found, find gives npos and replace throws, so an edit that no longer
        // matches the signature format fails the test instead of checking an unchanged file.
        edited.replace(edited.find(e.from), e.from.size(), e.to);
        lftest::WriteFile(file + ".trvsig", edited);
        EXPECT_EQ(cs::Verify(file, info), cs::Status::InvalidSignature) << e.what;
    }
    // Only a plain file is a signature: not a link to a valid one, not a FIFO
    // (which would never end), not a device.
    lftest::WriteFile(dir / "valid.trvsig", original);
    ::unlink((file + ".trvsig").c_str());
    ASSERT_EQ(::symlink((dir / "valid.trvsig").c_str(), (file + ".trvsig").c_str()), 0);
    EXPECT_EQ(cs::Verify(file, info), cs::Status::InvalidSignature);
    ::unlink((file + ".trvsig").c_str());
    ASSERT_EQ(::mkfifo((file + ".trvsig").c_str(), 0644), 0);
    EXPECT_EQ(cs::Verify(file, info), cs::Status::InvalidSignature);
    ::unlink((file + ".trvsig").c_str());
    ::rename((dir / "valid.trvsig").c_str(), (file + ".trvsig").c_str());
    // The very bytes that were refused through the link are accepted as a plain file, so the
    // refusal was about the kind of file and not its content.
    EXPECT_EQ(cs::Verify(file, info), cs::Status::Valid);
}

// Pins the tool's exact text and its exit codes: 0 for valid, 1 for unsigned or a broken seal, 2
// for arguments it does not accept, 3 for a valid signature that misses the requirement. Callers
// that parse the output or the code depend on these.
TEST(CodeSignature, ToolAnswersInTheVerifierLines) {
    lftest::ScratchDir dir;
    const std::string app = MakeBundle(dir);
    const std::string key = BuildKey();
    ASSERT_FALSE(key.empty());

    auto unsigned_ = RunTool("--verbose --verify '-R=anchor trusted' " + app);
    EXPECT_EQ(unsigned_.status, 1);
    EXPECT_EQ(unsigned_.output, app + ": code object is not signed at all\n");

    Sign(app, key, "Developer ID Application: Tarvo Systems, Incorporated (LFTEST)");
    auto ok = RunTool("--verbose --verify '-R=anchor trusted' " + app);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output, app + ": valid on disk\n" + app + ": satisfies its Designated Requirement\n" + app +
                             ": explicit requirement satisfied\n");
    auto shown = RunTool("-dvv " + app);
    EXPECT_EQ(shown.status, 0);
    // The leading line break makes sure that the first Authority starts a line, and the single
    // search string makes sure that the three follow each other in signing order.
    EXPECT_NE(shown.output.find("\nAuthority=Developer ID Application: Tarvo Systems, Incorporated (LFTEST)\n"
                                "Authority=Mid CA\nAuthority=Root\n"),
              std::string::npos)
        << shown.output;

    // Another key: valid on disk, but not anchored in the build's key.
    Sign(app, ThrowAway().priv);
    auto foreign = RunTool("--verbose --verify '-R=anchor trusted' " + app);
    EXPECT_EQ(foreign.status, 3);
    EXPECT_EQ(foreign.output.find("explicit requirement satisfied"), std::string::npos);

    lftest::WriteFile(app + "/Contents/MacOS/Install", "patched");
    // No requirement is given, so the foreign key does not matter here and the changed executable
    // alone decides the result.
    auto tampered = RunTool("--verify " + app);
    EXPECT_EQ(tampered.status, 1);
    EXPECT_EQ(tampered.output, app + ": a sealed resource is missing or invalid\n");

    // The bundle is still patched, which by itself gives 1. Getting 2 shows that a requirement the
    // tool does not support is reported in place of the state of the seal.
    EXPECT_EQ(RunTool("--verify '-R=identifier x' " + app).status, 2);
    EXPECT_EQ(RunTool("--verify").status, 2);
}

// The seal leaves out only the signature file itself and records each
// entry's mode and kind.
TEST(CodeSignature, EverythingButTheSignatureFileIsSealedWithItsMode) {
    const std::string key = BuildKey();
    ASSERT_FALSE(key.empty());
    struct Case {
        const char* what;
        void (*spoil)(const std::string& app);
    } cases[] = {
        {"a file added under Contents/_CodeSignature",
         [](const std::string& app) {
             lftest::WriteFile(app + "/Contents/_CodeSignature/CodeResources", "x");
         }},
        {"the executable made set-uid",
         [](const std::string& app) { ::chmod((app + "/Contents/MacOS/Install").c_str(), 04755); }},
        {"a resource made writable by everyone",
         [](const std::string& app) { ::chmod((app + "/Contents/Resources/Driver.xml").c_str(), 0666); }},
        {"a link replaced by a file holding its target text",
         [](const std::string& app) {
             ::unlink((app + "/Contents/Resources/Current").c_str());
             // The link is unlinked first, since writing through it could change Driver.xml
             // instead. The new file holds the same text that the link pointed to, so the
             // difference left to detect is the kind of entry.
             lftest::WriteFile(app + "/Contents/Resources/Current", "Driver.xml");
             ::chmod((app + "/Contents/Resources/Current").c_str(), 0777);
         }},
    };
    for (const auto& c : cases) {
        lftest::ScratchDir dir;
        // Modes are fixed before signing, so the umask has no say in them and each mode case is a
        // real change: 0755 to 04755 for the executable, 0644 to 0666 for the resource.
        const std::string app = MakeBundle(dir);
        ::chmod((app + "/Contents/MacOS/Install").c_str(), 0755);
        ::chmod((app + "/Contents/Resources/Driver.xml").c_str(), 0644);
        ASSERT_EQ(::symlink("Driver.xml", (app + "/Contents/Resources/Current").c_str()), 0);
        Sign(app, key, "Tarvo Systems, Incorporated (LFTEST)");
        ASSERT_EQ(RunTool("--verify " + app).status, 0) << c.what;
        c.spoil(app);
        auto run = RunTool("--verify " + app);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.output, app + ": a sealed resource is missing or invalid\n") << c.what;
        // Signed again as it now is, it verifies: the signature file itself is never sealed.
        Sign(app, key, "Tarvo Systems, Incorporated (LFTEST)");
        EXPECT_EQ(RunTool("--verify " + app).status, 0) << c.what;
    }
    // A signed file's seal holds its mode too.
    lftest::ScratchDir dir;
    const std::string file = dir / "TarvoDAX.dylib";
    lftest::WriteFile(file, "library");
    ::chmod(file.c_str(), 0755);
    Sign(file, key);
    EXPECT_EQ(RunTool("--verify " + file).status, 0);
    ::chmod(file.c_str(), 0775);
    // 0755 became 0775: the bytes are the same, and one added group write bit is enough to break
    // the seal.
    EXPECT_EQ(RunTool("--verify " + file).status, 1);
}

TEST(CodeSignature, DescriptorsAreVerifiedAgainstTheSealOfTheirMember) {
    lftest::ScratchDir dir;
    const std::string app = MakeBundle(dir);
    const std::string executable = app + "/Contents/MacOS/Install";
    ::chmod(executable.c_str(), 0755);
    Sign(app, ThrowAway().priv);
    cs::SignatureInfo info;
    int fd = ::open(executable.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An offset other than zero shows two things: the whole file is checked even when the caller
    // has already read part of it, and the caller's position survives the check.
    ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
    EXPECT_EQ(cs::VerifyDescriptor(app, "Contents/MacOS/Install", fd, info), cs::Status::Valid);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);  // read with pread: the offset stays
    EXPECT_TRUE(cs::VerifyPinnedDescriptor(app, "Contents/MacOS/Install", fd, ThrowAway().pub, info));
    EXPECT_FALSE(
        cs::VerifyPinnedDescriptor(app, "Contents/MacOS/Install", fd, LF_BUILD_CODESIGN_PUBLIC_KEY, info));
    // The descriptor is what counts: another file renamed over the path
    // afterwards changes nothing for it, and a descriptor of that file fails.
    lftest::WriteFile(app + "/Contents/MacOS/other", "other bytes");
    ::chmod((app + "/Contents/MacOS/other").c_str(), 0755);
    // The replacement also has mode 0755, so its bytes are what tell it apart. The open descriptor
    // still refers to the first file, which no longer has this name.
    ASSERT_EQ(::rename((app + "/Contents/MacOS/other").c_str(), executable.c_str()), 0);
    EXPECT_EQ(cs::VerifyDescriptor(app, "Contents/MacOS/Install", fd, info), cs::Status::Valid);
    int swapped = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(cs::VerifyDescriptor(app, "Contents/MacOS/Install", swapped, info), cs::Status::SealBroken);
    ::close(swapped);
    // Right bytes under another member's name, the signature file, a mode change.
    EXPECT_EQ(cs::VerifyDescriptor(app, "Contents/Resources/Driver.xml", fd, info), cs::Status::SealBroken);
    int signature = ::open((app + "/Contents/_CodeSignature/trvsig").c_str(), O_RDONLY | O_CLOEXEC);
    // The signature file has no entry in the seal it carries, so a descriptor of it can match no
    // member.
    EXPECT_EQ(cs::VerifyDescriptor(app, "Contents/_CodeSignature/trvsig", signature, info),
              cs::Status::SealBroken);
    ::close(signature);
    ::fchmod(fd, 0775);
    // The mode is taken from the descriptor too: the file now under the path still has 0755, yet
    // the check fails.
    EXPECT_EQ(cs::VerifyDescriptor(app, "Contents/MacOS/Install", fd, info), cs::Status::SealBroken);
    ::close(fd);

    // A signed file is its own member ".".
    const std::string file = dir / "TarvoDAX.dylib";
    lftest::WriteFile(file, "library");
    Sign(file, ThrowAway().priv);
    fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    EXPECT_EQ(cs::VerifyDescriptor(file, ".", fd, info), cs::Status::Valid);
    EXPECT_EQ(cs::VerifyDescriptor(file, "TarvoDAX.dylib", fd, info), cs::Status::SealBroken);
    ::close(fd);
    lftest::WriteFile(file + ".copy", "library");
    fd = ::open((file + ".copy").c_str(), O_RDONLY | O_CLOEXEC);
    // The signature is looked up from the path, and none lies beside this one. The descriptor's
    // bytes equal those of a signed file, but that does not help.
    EXPECT_EQ(cs::VerifyDescriptor(dir / "unsigned.dylib", ".", fd, info), cs::Status::NotSigned);
    ::close(fd);
}

// A folder without Contents/ is a package: its seal lies beside it and covers
// every file and link below, with kind and mode.
TEST(CodeSignature, PackageFolderIsSealedBesideIt) {
    const std::string key = BuildKey();
    ASSERT_FALSE(key.empty());
    struct Case {
        const char* what;
        void (*spoil)(const std::string& package);
    } cases[] = {
        {"a file added", [](const std::string& p) { lftest::WriteFile(p + "/core/planted.sh", "#!/bin/sh\n"); }},
        {"a byte changed", [](const std::string& p) { lftest::WriteFile(p + "/Application.json", "{ }"); }},
        {"a link added", [](const std::string& p) { ASSERT_EQ(::symlink("/etc", (p + "/etc").c_str()), 0); }},
        {"a mode changed", [](const std::string& p) { ::chmod((p + "/core/run").c_str(), 04755); }},
        {"a file removed", [](const std::string& p) { ::unlink((p + "/core/run").c_str()); }},
    };
    for (const auto& c : cases) {
        lftest::ScratchDir dir;
        const std::string package = dir / "SampleProduct";
        ::mkdir(package.c_str(), 0755);
        ::mkdir((package + "/core").c_str(), 0755);
        lftest::WriteFile(package + "/Application.json", "{}");
        lftest::WriteFile(package + "/core/run", "program");
        ::chmod((package + "/core/run").c_str(), 0755);
        // The trailing slash is dropped first. Kept, it would give a file named .trvsig inside the
        // folder, among the entries being sealed.
        ASSERT_EQ(cs::SignatureFileFor(package + "/"), package + ".trvsig");
        Sign(package, key);
        cs::SignatureInfo info;
        ASSERT_EQ(cs::Verify(package, info), cs::Status::Valid) << c.what;
        EXPECT_EQ(info.format, "bundle");
        // Application.json and core/run; the folder core adds no seal of its own.
        EXPECT_EQ(info.seals.size(), 2u);
        EXPECT_EQ(RunTool("--verify '-R=anchor trusted' " + package).status, 0) << c.what;
        c.spoil(package);
        // The library and the tool must both notice each change, even one as small as "{}"
        // becoming "{ }", which means the same as JSON but differs in bytes.
        EXPECT_EQ(cs::Verify(package, info), cs::Status::SealBroken) << c.what;
        EXPECT_EQ(RunTool("--verify " + package).status, 1) << c.what;
    }
}

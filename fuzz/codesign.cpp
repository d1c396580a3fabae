// Detached code signatures: the "trvsig" file of a bundle and the
// "<file>.trvsig" of a single file (header, identity lines, key, seal lines,
// signature), checked against what is on disk and against an open descriptor.
// Entry points: platform::codesign::ReadSignature, Verify, VerifyPinned,
// VerifyDescriptor, ComputeSeals.
// Input: [mode byte] signature file text. Mode bit 0: the text is signed here
// before it is written, every "Key=@" line first becoming this run's own
// public key, so that the seal lines are read and compared; bit 1: the
// single file's signature instead of the bundle's.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/support/FuzzSupport.h"
#include "platform/CodeSignature.h"
#include "standins/signing/CodeSigner.h"
#include "standins/signing/PssrSigner.h"

namespace cs = platform::codesign;

namespace {

std::string gPrivateKey, gPublicKey, gBundle, gFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    lfsign::MakeKeyPair(1024, gPrivateKey, gPublicKey);
    // The sealed content: a bundle with an executable and a link, and a file.
    const std::string& scratch = lffuzz::ScratchFolder();
    gBundle = scratch + "/Signed.app";
    for (const char* folder : {"", "/Contents", "/Contents/MacOS", "/Contents/Resources", "/Contents/_CodeSignature"})
        mkdir((gBundle + folder).c_str(), 0755);
    const uint8_t program[] = "#!/bin/sh\nexit 0\n";
    lffuzz::WriteScratchFile("Signed.app/Contents/MacOS/Install", program, sizeof program - 1, 0755);
    chmod((gBundle + "/Contents/MacOS/Install").c_str(), 0755);
    if (symlink("../MacOS/Install", (gBundle + "/Contents/Resources/installer").c_str()) != 0)
        lffuzz::Fail(__FILE__, __LINE__, "symlink");
    gFile = lffuzz::WriteScratchFile("tool", program, sizeof program - 1, 0644);
    chmod(gFile.c_str(), 0644);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode & 1) {
        for (size_t at = 0; (at = text.find("Key=@", at)) != std::string::npos;) {
            if (at == 0 || text[at - 1] == '\n') {
                text.replace(at, 5, "Key=" + gPublicKey);
                at += 4 + gPublicKey.size();
            } else {
                at += 5;
            }
        }
        text += "Signature=" + lfsign::SignText(gPrivateKey, text) + "\n";
    }
    const bool single = mode & 2;
    const std::string& signedPath = single ? gFile : gBundle;
    lffuzz::WriteFileAt(cs::SignatureFileFor(signedPath), text);

    cs::SignatureInfo read, verified, described;
    const cs::Status readStatus = cs::ReadSignature(signedPath, read);
    const cs::Status status = cs::Verify(signedPath, verified);
    LF_FUZZ_CHECK(readStatus != cs::Status::NotSigned);
    // Only a signature of this run's key verifies, and a valid bundle is the one on disk.
    if (readStatus == cs::Status::Valid) LF_FUZZ_CHECK(cs::SameKey(read.keyText, gPublicKey));
    if (status == cs::Status::Valid) {
        LF_FUZZ_CHECK(readStatus == cs::Status::Valid && cs::VerifyPinned(signedPath, gPublicKey));
        std::vector<std::string> seals;
        std::string error;
        LF_FUZZ_CHECK(cs::ComputeSeals(signedPath, seals, error) && seals == verified.seals);
    }
    const std::string member = single ? "." : "Contents/MacOS/Install";
    int fd = open(single ? gFile.c_str() : (gBundle + "/" + member).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    LF_FUZZ_CHECK(fd >= 0);
    const cs::Status byDescriptor = cs::VerifyDescriptor(signedPath, member, fd, described);
    close(fd);
    if (byDescriptor == cs::Status::Valid) LF_FUZZ_CHECK(readStatus == cs::Status::Valid);
    if (status == cs::Status::Valid) LF_FUZZ_CHECK(byDescriptor == cs::Status::Valid);
    return 0;
}

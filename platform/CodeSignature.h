#pragma once

#include <string>
#include <vector>

namespace platform {
namespace codesign {

// Detached code signatures. A file is signed in "<path>.trvsig"; a bundle
// (a folder holding a "Contents" folder) in "Contents/_CodeSignature/trvsig",
// sealing every file and symbolic link under the folder but that one
// signature file (other files under Contents/_CodeSignature/ are sealed like
// any other); a package folder (a folder without "Contents") in
// "<folder>.trvsig" beside it, sealing every file and symbolic link under it.
// Both folder forms record Format=bundle. The signature file is text:
//   trvsig 1
//   Identifier=…  Format=bundle|file  TeamIdentifier=…  Authority=… (signer first)
//   Key=<Base64 X.509 public key of the signer>
//   Seal=<SHA-256 hex> <kind><mode> <relative path>
//       one per sealed entry, sorted by path; the relative path of a signed
//       file is "."; kind 'f' a regular file (digest of its bytes) or 'l' a
//       symbolic link (digest of "symlink:" and its target text); mode the
//       permission bits with set-uid, set-gid and sticky as four octal
//       digits: "f0755", "l0777". A changed mode breaks the seal.
//   Signature=<Base64 RSA-PSS/SHA-256 over every byte before this line>

struct SignatureInfo {
    std::string identifier;
    std::string format;
    std::string teamIdentifier;
    std::vector<std::string> authorities;
    std::string keyText;
    std::vector<std::string> seals;  // "<hex> <path>", as recorded
    std::string signedText;          // every byte before the Signature line
    std::string signature;
};

enum class Status {
    Valid,             // signed by the key it names, every seal intact
    NotSigned,         // no signature file
    InvalidSignature,  // malformed, or the signature does not verify
    SealBroken,        // a sealed file was changed, removed or added
};

// Where the signature of a path lives: inside a bundle, beside a package
// folder or a file.
std::string SignatureFileFor(const std::string& path);

// The seal lines of the path as it is on disk now; false (with a reason)
// for content that cannot be sealed (unreadable files, special files,
// names with line breaks).
bool ComputeSeals(const std::string& path, std::vector<std::string>& seals, std::string& error);

// Reads the signature file and checks its signature under the key it names.
Status ReadSignature(const std::string& path, SignatureInfo& info);

// ReadSignature, then the seals against the content on disk.
Status Verify(const std::string& path, SignatureInfo& info);

// True when both Base64 texts hold the same RSA public key.
bool SameKey(const std::string& keyTextA, const std::string& keyTextB);

// Verify, and the signer is the pinned key.
bool VerifyPinned(const std::string& path, const std::string& pinnedKeyText);

// Verification from an open descriptor, for code that is about to run: the
// caller opens the file once (O_NOFOLLOW), checks it from the descriptor and
// then uses that same descriptor (fexecve, dlopen of /proc/self/fd/N), so a
// file swapped at the path after the check is never the one used.
//
// The seal line of the regular file open at fd as it would be recorded for
// member: its bytes (read with pread from offset 0; the descriptor's offset
// does not move) and its mode; false (with a reason) for anything else.
bool SealOfDescriptor(int fd, const std::string& member, std::string& seal, std::string& error);
// ReadSignature(signedPath), then the descriptor against the seal recorded
// for member: "." for a signed file (signedPath is that file), the path
// relative to the bundle for a member of the bundle at signedPath
// ("Contents/MacOS/Install"). Only the signature file is read through
// signedPath; the sealed content comes from fd alone. Valid only when the
// signature verifies and it records exactly this member with these bytes
// and this mode; SealBroken otherwise. The rest of a bundle is not
// examined (Verify does that).
Status VerifyDescriptor(const std::string& signedPath, const std::string& member, int fd,
                        SignatureInfo& info);
// VerifyDescriptor, and the signer is the pinned key.
bool VerifyPinnedDescriptor(const std::string& signedPath, const std::string& member, int fd,
                            const std::string& pinnedKeyText, SignatureInfo& info);

// RSA-PSS/SHA-256 over text with a Base64 X.509 public key.
bool VerifyText(const std::string& publicKeyText, const std::string& text, const std::string& signatureBase64);

}  // namespace codesign
}  // namespace platform

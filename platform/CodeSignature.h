#pragma once

#include <string>
#include <vector>

namespace platform {
namespace codesign {

// Detached code signatures. A file is signed in "<path>.trvsig"; a bundle
// (a folder) in "Contents/_CodeSignature/trvsig", sealing every file under
// the folder but that one. The signature file is text:
//   trvsig 1
//   Identifier=…  Format=bundle|file  TeamIdentifier=…  Authority=… (signer first)
//   Key=<Base64 X.509 public key of the signer>
//   Seal=<SHA-256 hex> <relative path>   (one per sealed file, sorted)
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

// Where the signature of a path lives.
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

// RSA-PSS/SHA-256 over text with a Base64 X.509 public key.
bool VerifyText(const std::string& publicKeyText, const std::string& text, const std::string& signatureBase64);

}  // namespace codesign
}  // namespace platform

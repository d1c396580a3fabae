// Signatures and keys: the Base64 RSA key texts (X.509 public, PKCS #1
// private), the Base64 PSS-R signatures of AppInfo entries and segment data,
// and a signed file checked with the build's own metadata key.
// Entry points: AMBRELUtils::CryptUtils::GetRSAKeyFromString and
// CheckSignature, SecureHashUtils::verifyEncryptedHash.
// Input: [mode byte] key text NUL signature text NUL data. Mode bit 0: the
// key is a private key; bit 1: data is digested with MD5 instead of SHA-256;
// bit 2: the data is a file checked against the signature with the build's key.

#include "fuzz/support/FuzzSupport.h"
#include "utils/CryptUtils.h"
#include "utils/QVCommonUtils.h"
#include "utils/SecureHashUtils.h"

using AMBRELUtils::CryptUtils;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0];
    const std::vector<std::string> fields = lffuzz::SplitFields(data + 1, size - 1, 3);
    const std::string& keyText = fields[0];
    const std::string& signature = fields[1];
    const std::string& signed_ = fields[2];

    if (mode & 4) {
        // A file of the bundle against its AppInfo signature, with the built-in key.
        const std::string path =
            lffuzz::WriteScratchFile("signed.file", reinterpret_cast<const uint8_t*>(signed_.data()), signed_.size());
        std::string key;
        QVCommonUtils::getPublicKey(key);
        SecureHashUtils hashes(key, false);
        hashes.verifyEncryptedHash(path, signature);
        // And with the key of the input.
        SecureHashUtils theirs(keyText, false);
        LF_FUZZ_CHECK(!theirs.verifyEncryptedHash(path + ".missing", signature));
        theirs.verifyEncryptedHash(path, signature);
        return 0;
    }

    CryptUtils::RSAKeyParts key;
    const bool isPrivate = mode & 1;
    const int read = CryptUtils::GetRSAKeyFromString(key, keyText, isPrivate);
    if (read != 0) {
        LF_FUZZ_CHECK(read == 1 || read == CryptUtils::kKeyInvalid || read == CryptUtils::kKeyTrailingBytes);
        return 0;
    }
    LF_FUZZ_CHECK(!key.modulus.empty() && !key.publicExponent.empty());
    LF_FUZZ_CHECK(isPrivate != key.privateExponent.empty());

    CryptUtils::CryptData check;
    check.type = (mode & 2) ? CryptUtils::kMD5Data : CryptUtils::kSHA256Data;
    check.data = signed_;
    check.size = signed_.size();
    check.key = key;
    check.signature = signature;
    const int status = CryptUtils::CheckSignature(check);
    LF_FUZZ_CHECK(status >= CryptUtils::kSignatureValid && status <= CryptUtils::kDigestMismatch);
    return 0;
}

#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace CryptoPP {
class Integer;
}

namespace AMBRELUtils {

// Digests, RSA signature checks with message recovery and code-signing
// queries. Every operation answers with a status and never throws.
class CryptUtils {
public:
    // One unsigned big-endian integer of a key; absent: null bytes, length 0.
    struct KeyPart {
        std::unique_ptr<unsigned char[]> bytes;
        uint32_t length = 0;

        KeyPart() = default;
        KeyPart(const KeyPart& other) { assign(other.bytes.get(), other.length); }
        KeyPart& operator=(const KeyPart& other);
        KeyPart(KeyPart&&) = default;
        KeyPart& operator=(KeyPart&&) = default;

        void assign(const unsigned char* data, uint32_t size);
        void clear();
        bool empty() const { return !bytes || length == 0; }
    };

    // Modulus, public exponent, private exponent.
    struct RSAKeyParts {
        KeyPart modulus;
        KeyPart publicExponent;
        KeyPart privateExponent;
        void clear();
    };

    enum CryptType : int32_t {
        kMD5FileSamples = 0,
        kMD5Data = 1,
        kSHA256Data = 3,
        kSHA256FileSamples = 4,
    };

    struct CryptData {
        CryptType type = kSHA256FileSamples;
        std::string filePath;
        std::string data;
        // Files: the size the signer recorded; data: how many bytes to digest.
        uint64_t size = 0;
        RSAKeyParts key;
        // Base64.
        std::string signature;
    };

    // Results of CheckSignature.
    enum SignatureStatus : int {
        kSignatureValid = 0,
        kCryptoFailure = 1,
        kIncompleteInput = 2,
        kNoValidMessage = 3,
        kFileUnreadable = 4,
        kSizeMismatch = 5,
        kDigestMismatch = 6,
    };
    // Results of GetRSAKeyFromString beyond 0 and 1.
    static constexpr int kKeyInvalid = 3;
    static constexpr int kKeyTrailingBytes = 7;

    static constexpr uint64_t kSampleThreshold = 1048576;
    static constexpr uint64_t kSampleLength = 4096;

    static int getFileSize(const std::string& path, uint64_t& size);
    // The sampled content of a file (whole below 1 MiB); buffer holds
    // bufferLength content bytes and one terminating zero byte.
    static int getFilebuffer(const std::string& path, uint64_t& fileSize, std::unique_ptr<unsigned char[]>& buffer,
                             uint64_t& bufferLength);
    // MD5: 17-byte zero-filled array, digest in the first 16.
    static int getHash(const unsigned char* bytes, uint64_t length, std::unique_ptr<unsigned char[]>& digest,
                       uint32_t& digestLength);
    // SHA-256: 33-byte zero-filled array, digest in the first 32.
    static int getSHAHash(const unsigned char* bytes, uint64_t length, std::unique_ptr<unsigned char[]>& digest,
                          uint32_t& digestLength);
    // SHA-256 of the sampled content for type 4, else its MD5.
    static int getFileHash(const std::string& path, uint64_t& fileSize, std::unique_ptr<unsigned char[]>& digest,
                           uint32_t& digestLength, CryptType type);
    static KeyPart getByteArray(const CryptoPP::Integer& value);

    static int CheckSignature(const CryptData& data);
    static int GetRSAKeyFromString(RSAKeyParts& key, const std::string& text, bool isPrivate);

    // Appends the issuer names of the file's code signature ("{|}"-joined,
    // signer first) when the signature satisfies "anchor trusted".
    static void GetCANameChain(const std::string& path, std::string& chain);
    // 0 when a non-empty chain was obtained, else 1.
    static int GetFileDSCANameChain(const std::string& path, std::string& chain);
    // Name match only; callers that trust code also check the pinned key.
    static bool VerifyTarvoChainCertificate(const std::string& chain);
};

}  // namespace AMBRELUtils

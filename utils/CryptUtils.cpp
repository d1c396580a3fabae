// MD5 is part of the signed file formats.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "utils/CryptUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/md5.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "utils/LibraryLog.h"
#include "utils/StringUtils.h"

namespace AMBRELUtils {

// The code-signing tool, run as a child process (CryptUtils_linux.cpp).
std::string CodeSignToolPath();
std::string RunCodeSignTool(const std::string& tool, const std::vector<std::string>& args, const std::string& prefix);

namespace {

constexpr const char* kClass = "CryptUtils";

using PssrVerifier = CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>::Verifier;

uint64_t sampleStep(uint64_t size) {
    if (size < 10485760ULL) return 102400;
    if (size < 104857600ULL) return 1024000;
    return 10240000;
}

std::string decodeBase64(const std::string& text) {
    std::string out;
    // The decoder skips characters outside the alphabet.
    CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
    return out;
}

CryptoPP::Integer toInteger(const CryptUtils::KeyPart& part) {
    return CryptoPP::Integer(part.bytes.get(), part.length, CryptoPP::Integer::UNSIGNED,
                             CryptoPP::BIG_ENDIAN_ORDER);
}

}  // namespace

CryptUtils::KeyPart& CryptUtils::KeyPart::operator=(const KeyPart& other) {
    if (this != &other) assign(other.bytes.get(), other.length);
    return *this;
}

void CryptUtils::KeyPart::assign(const unsigned char* data, uint32_t size) {
    if (!data || size == 0) {
        clear();
        return;
    }
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
    std::memcpy(copy.get(), data, size);
    bytes = std::move(copy);
    length = size;
}

void CryptUtils::KeyPart::clear() {
    if (bytes) std::memset(bytes.get(), 0, length);
    bytes.reset();
    length = 0;
}

void CryptUtils::RSAKeyParts::clear() {
    modulus.clear();
    publicExponent.clear();
    privateExponent.clear();
}

int CryptUtils::getFileSize(const std::string& path, uint64_t& size) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kFileUnreadable;
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

int CryptUtils::getFilebuffer(const std::string& path, uint64_t& fileSize, std::unique_ptr<unsigned char[]>& buffer,
                              uint64_t& bufferLength) {
    uint64_t size = 0;
    if (getFileSize(path, size) != 0 || size == 0) return kFileUnreadable;

    uint64_t sampleLength = size;
    uint64_t step = size;
    uint64_t samples = 1;
    if (size >= kSampleThreshold) {
        sampleLength = kSampleLength;
        step = sampleStep(size);
        samples = size / step + 1;
    }
    const uint64_t length = samples * sampleLength;

    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return kFileUnreadable;
    std::unique_ptr<unsigned char[]> content(new unsigned char[length + 1]());
    bool failed = false;
    for (uint64_t i = 0; i < samples && !failed; ++i) {
        if (fseeko(file, static_cast<off_t>(i * step), SEEK_SET) != 0) {
            failed = true;
            break;
        }
        // A sample past the end of the file is only partly filled.
        std::fread(content.get() + i * sampleLength, 1, sampleLength, file);
        if (std::ferror(file)) failed = true;
    }
    std::fclose(file);
    if (failed) return kFileUnreadable;

    fileSize = size;
    buffer = std::move(content);
    bufferLength = length;
    return 0;
}

int CryptUtils::getHash(const unsigned char* bytes, uint64_t length, std::unique_ptr<unsigned char[]>& digest,
                        uint32_t& digestLength) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[CryptoPP::Weak::MD5::DIGESTSIZE + 1]());
    CryptoPP::Weak::MD5 md5;
    md5.CalculateDigest(out.get(), bytes, static_cast<size_t>(length));
    digest = std::move(out);
    digestLength = CryptoPP::Weak::MD5::DIGESTSIZE;
    return 0;
}

int CryptUtils::getSHAHash(const unsigned char* bytes, uint64_t length, std::unique_ptr<unsigned char[]>& digest,
                           uint32_t& digestLength) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[CryptoPP::SHA256::DIGESTSIZE + 1]());
    CryptoPP::SHA256 sha;
    sha.CalculateDigest(out.get(), bytes, static_cast<size_t>(length));
    digest = std::move(out);
    digestLength = CryptoPP::SHA256::DIGESTSIZE;
    return 0;
}

int CryptUtils::getFileHash(const std::string& path, uint64_t& fileSize, std::unique_ptr<unsigned char[]>& digest,
                            uint32_t& digestLength, CryptType type) {
    std::unique_ptr<unsigned char[]> buffer;
    uint64_t length = 0;
    uint64_t size = 0;
    int rc = getFilebuffer(path, size, buffer, length);
    if (rc != 0) return rc;
    fileSize = size;
    if (type == kSHA256FileSamples) return getSHAHash(buffer.get(), length, digest, digestLength);
    return getHash(buffer.get(), length, digest, digestLength);
}

CryptUtils::KeyPart CryptUtils::getByteArray(const CryptoPP::Integer& value) {
    KeyPart part;
    const size_t count = value.MinEncodedSize(CryptoPP::Integer::UNSIGNED);
    std::vector<unsigned char> bytes(count);
    value.Encode(bytes.data(), count, CryptoPP::Integer::UNSIGNED);
    part.assign(bytes.data(), static_cast<uint32_t>(count));
    return part;
}

int CryptUtils::CheckSignature(const CryptData& data) {
    if (data.key.modulus.empty() || data.key.publicExponent.empty() || data.size == 0 || data.signature.empty())
        return kIncompleteInput;

    try {
        std::unique_ptr<unsigned char[]> digest;
        uint32_t digestLength = 0;
        switch (data.type) {
            case kMD5FileSamples:
            case kSHA256FileSamples: {
                uint64_t fileSize = 0;
                int rc = getFileHash(data.filePath, fileSize, digest, digestLength, data.type);
                if (rc != 0) return rc;
                // Before any RSA work: a file of another size is not the signed one.
                if (fileSize != data.size) return kSizeMismatch;
                break;
            }
            case kMD5Data:
            case kSHA256Data: {
                if (data.size > data.data.size()) {
                    LF_LIBLOG(40, kClass, "Signature data holds %zu bytes, %llu requested", data.data.size(),
                              static_cast<unsigned long long>(data.size));
                    return kIncompleteInput;
                }
                const auto* bytes = reinterpret_cast<const unsigned char*>(data.data.data());
                if (data.type == kMD5Data)
                    getHash(bytes, data.size, digest, digestLength);
                else
                    getSHAHash(bytes, data.size, digest, digestLength);
                break;
            }
            default:
                LF_LIBLOG(40, kClass, "No digest is defined for signature type %d", static_cast<int>(data.type));
                return kIncompleteInput;
        }

        CryptoPP::RSA::PublicKey publicKey;
        publicKey.Initialize(toInteger(data.key.modulus), toInteger(data.key.publicExponent));
        PssrVerifier verifier(publicKey);

        const std::string signature = decodeBase64(data.signature);
        std::vector<CryptoPP::byte> recovered(verifier.MaxRecoverableLengthFromSignatureLength(signature.size()));
        CryptoPP::DecodingResult result =
            verifier.RecoverMessage(recovered.data(), nullptr, 0,
                                    reinterpret_cast<const CryptoPP::byte*>(signature.data()), signature.size());
        if (!result.isValidCoding) return kNoValidMessage;
        if (result.messageLength != digestLength ||
            std::memcmp(recovered.data(), digest.get(), digestLength) != 0)
            return kDigestMismatch;
        return kSignatureValid;
    } catch (const CryptoPP::Exception& e) {
        LF_LIBLOG(40, kClass, "Signature check failed: %s", e.what());
        return kCryptoFailure;
    } catch (const std::exception& e) {
        LF_LIBLOG(40, kClass, "Signature check failed: %s", e.what());
        return kCryptoFailure;
    }
}

int CryptUtils::GetRSAKeyFromString(RSAKeyParts& key, const std::string& text, bool isPrivate) {
    try {
        const std::string der = decodeBase64(text);
        CryptoPP::ByteQueue queue;
        queue.Put(reinterpret_cast<const CryptoPP::byte*>(der.data()), der.size());
        queue.MessageEnd();
        if (!isPrivate) {
            CryptoPP::RSA::PublicKey publicKey;
            publicKey.BERDecode(queue);
            if (queue.MaxRetrievable() != 0) return kKeyTrailingBytes;
            key.modulus = getByteArray(publicKey.GetModulus());
            key.publicExponent = getByteArray(publicKey.GetPublicExponent());
            key.privateExponent.clear();
            return 0;
        }
        CryptoPP::RSA::PrivateKey privateKey;
        privateKey.BERDecodePrivateKey(queue, false, queue.MaxRetrievable());
        if (queue.MaxRetrievable() != 0) return kKeyTrailingBytes;
        CryptoPP::AutoSeededRandomPool rng;
        if (!privateKey.Validate(rng, 3)) return kKeyInvalid;
        key.modulus = getByteArray(privateKey.GetModulus());
        key.publicExponent = getByteArray(privateKey.GetPublicExponent());
        key.privateExponent = getByteArray(privateKey.GetPrivateExponent());
        return 0;
    } catch (const CryptoPP::Exception& e) {
        LF_LIBLOG(40, kClass, "Key text could not be read: %s", e.what());
        return kCryptoFailure;
    }
}

void CryptUtils::GetCANameChain(const std::string& path, std::string& chain) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return;

    const std::string tool = CodeSignToolPath();
    std::string verify = RunCodeSignTool(tool, {"--verbose", "--verify", "-R=anchor trusted", path}, path);
    verify = StringUtils::ToLower(verify);
    if (verify.find("explicit requirement satisfied") == std::string::npos) {
        LF_LIBLOG(50, kClass, "Certificate validation failed. CodeSign verify output: %s", verify.c_str());
        return;
    }
    chain += RunCodeSignTool(tool, {"-dvv", path}, "Authority=");
}

int CryptUtils::GetFileDSCANameChain(const std::string& path, std::string& chain) {
    chain.clear();
    GetCANameChain(path, chain);
    return chain.empty() ? 1 : 0;
}

bool CryptUtils::VerifyTarvoChainCertificate(const std::string& chain) {
    std::string text = StringUtils::ToLower(chain);
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ',' || c == '.'; }), text.end());
    for (const char* name : {"tarvo systems incorporated", "tarvo systems inc", "tarvo inc"}) {
        if (text.find(name) != std::string::npos) return true;
    }
    return false;
}

}  // namespace AMBRELUtils

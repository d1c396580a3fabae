#include "identity/platform/DataEncryption.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/arc4.h>
#include <cryptopp/modes.h>

#include <algorithm>
#include <exception>
#include <new>
#include <typeinfo>

#include "identity/frame/RyxLog.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

namespace {

const char* const kComponent = "OSUtils";

// The cipher statuses a failure reports.
enum CipherStatus : int {
    kCCSuccess = 0,
    kCCParamError = -4300,
    kCCBufferTooSmall = -4301,
    kCCMemoryFailure = -4302,
    kCCAlignmentError = -4303,
    kCCDecodeError = -4304,
    kCCUnimplemented = -4305,
    kCipherUnknown = -1,
};

const char* StatusName(int status) {
    switch (status) {
        case kCCParamError: return "kCCParamError";
        case kCCBufferTooSmall: return "kCCBufferTooSmall";
        case kCCMemoryFailure: return "kCCMemoryFailure";
        case kCCAlignmentError: return "kCCAlignmentError";
        case kCCDecodeError: return "kCCDecodeError";
        case kCCUnimplemented: return "kCCUnimplemented";
        default: return "Unknown";
    }
}

constexpr size_t kBlock = CryptoPP::AES::BLOCKSIZE;
// RC4's key schedule reads at most 256 key bytes; longer keys up to 512 are
// accepted and give the key stream of their first 256.
constexpr size_t kRc4ScheduleBytes = 256;
constexpr size_t kRc4MaxKey = 512;

const CryptoPP::byte* Bytes(const std::string& text) { return reinterpret_cast<const CryptoPP::byte*>(text.data()); }
CryptoPP::byte* Bytes(std::string& text) { return reinterpret_cast<CryptoPP::byte*>(&text[0]); }

int Aes(bool encrypt, const std::string& data, const std::string& key, std::string& out) {
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) return kCCParamError;
    const CryptoPP::byte iv[kBlock] = {};
    if (encrypt) {
        const size_t pad = kBlock - data.size() % kBlock;
        out = data;
        out.append(pad, static_cast<char>(pad));
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher(Bytes(key), key.size(), iv);
        cipher.ProcessData(Bytes(out), Bytes(out), out.size());
        return kCCSuccess;
    }
    if (data.size() % kBlock != 0) return kCCAlignmentError;
    if (data.empty()) return kCCDecodeError;
    out = data;
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher(Bytes(key), key.size(), iv);
    cipher.ProcessData(Bytes(out), Bytes(out), out.size());
    const size_t pad = static_cast<unsigned char>(out.back());
    if (pad == 0 || pad > kBlock ||
        std::any_of(out.end() - static_cast<long>(pad), out.end(),
                    [pad](char c) { return static_cast<unsigned char>(c) != pad; }))
        return kCCDecodeError;
    out.resize(out.size() - pad);
    return kCCSuccess;
}

int Rc4(const std::string& data, const std::string& key, std::string& out) {
    if (key.empty() || key.size() > kRc4MaxKey) return kCCParamError;
    CryptoPP::Weak::ARC4 cipher(Bytes(key), std::min(key.size(), kRc4ScheduleBytes));
    out = data;
    if (!out.empty()) cipher.ProcessData(Bytes(out), Bytes(out), out.size());
    return kCCSuccess;
}

// One run of the cipher; a Crypto++ exception becomes a status.
int RunCipher(bool encrypt, const std::string& data, const std::string& key, const RYXEncryptionAlgorithm& algorithm,
              std::string& out) {
    try {
        return algorithm == RYXEncryptionAES ? Aes(encrypt, data, key, out) : Rc4(data, key, out);
    } catch (const std::bad_alloc&) {
        return kCCMemoryFailure;
    } catch (const CryptoPP::InvalidKeyLength&) {
        return kCCParamError;
    } catch (...) {
        return kCipherUnknown;
    }
}

void ReportFailure(bool encrypt, const char* operation, int status, const std::string& message) {
    RyxLog(RyxLogError, kComponent, "%s failed: %s", operation, message.c_str());
    try {
        RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(encrypt ? 446 : 447),
                                           RyxStatusCode(encrypt ? 506 : 507), std::to_string(status), message,
                                           RyxIngestEventTypeFailure, RyxIngestStorageParams(), false);
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, kComponent, "%s: telemetry failed: %s %s", operation, typeid(e).name(), e.what());
    } catch (...) {
        RyxLog(RyxLogError, kComponent, "%s: telemetry failed", operation);
    }
}

// olderForm: the failure text names the failed step, as the transform API did.
int Crypt(bool encrypt, const char* operation, bool olderForm, const std::string& data, const std::string& key,
          std::string& result, const RYXEncryptionAlgorithm& algorithm) {
    std::string out;
    const int status = RunCipher(encrypt, data, key, algorithm, out);
    if (status == kCCSuccess) {
        result.swap(out);
        return 0;
    }
    try {
        std::string message = StatusName(status);
        if (olderForm) message.insert(0, status == kCCParamError ? "Key creation failed: " : "Transform failed: ");
        ReportFailure(encrypt, operation, status, message);
    } catch (...) {
    }
    return 1;
}

}  // namespace

int EncryptDataWithKeyV2(const std::string& data, const std::string& key, bool, std::string& result,
                         const RYXEncryptionAlgorithm& algorithm) {
    return Crypt(true, "EncryptDataWithKeyV2", false, data, key, result, algorithm);
}

int DecryptDataWithKeyV2(const std::string& data, const std::string& key, bool, std::string& result,
                         const RYXEncryptionAlgorithm& algorithm) {
    return Crypt(false, "DecryptDataWithKeyV2", false, data, key, result, algorithm);
}

int EncryptDataWithKey(const std::string& data, const std::string& key, bool, std::string& result,
                       const RYXEncryptionAlgorithm& algorithm) {
    return Crypt(true, "EncryptDataWithKey", true, data, key, result, algorithm);
}

int DecryptDataWithKey(const std::string& data, const std::string& key, bool, std::string& result,
                       const RYXEncryptionAlgorithm& algorithm) {
    return Crypt(false, "DecryptDataWithKey", true, data, key, result, algorithm);
}

}  // namespace tarvo::ryx::internal

#pragma once

#include <cstdint>
#include <string>

namespace tarvo::ryx::internal {

// The cipher of a stored value: 1 AES, every other value RC4.
enum RYXEncryptionAlgorithm : int32_t {
    RYXEncryptionRC4 = 0,
    RYXEncryptionAES = 1,
};

// Encryption of stored values with a key the caller supplies, used as its
// raw bytes. AES is CBC with an all-zero IV and PKCS#7 padding (16, 24 or
// 32-byte keys; n bytes give 16 * (n / 16 + 1)); RC4 is a plain stream
// cipher (1 to 512-byte keys). The output is the cipher's raw bytes. With a
// fixed IV, equal values give equal ciphertexts and RC4 reuses its key
// stream: these protect values from casual reading only, not from anyone
// who can read the files and the key.
//
// 0 on success with result replaced; 1 on failure with result untouched,
// one error line under "OSUtils" and one storage telemetry event (446/506
// encryption, 447/507 decryption) carrying the status in decimal and its
// name ("kCCParamError" for a key the cipher refuses, "kCCAlignmentError"
// for a ciphertext that is not whole blocks, "kCCDecodeError" for a wrong
// padding). The flag changes nothing. Nothing is thrown.
int EncryptDataWithKeyV2(const std::string& data, const std::string& key, bool flag, std::string& result,
                         const RYXEncryptionAlgorithm& algorithm);
int DecryptDataWithKeyV2(const std::string& data, const std::string& key, bool flag, std::string& result,
                         const RYXEncryptionAlgorithm& algorithm);
// The older form: the same bytes as V2; a failure's text names the step
// that failed (the key or the transform) followed by the status name.
int EncryptDataWithKey(const std::string& data, const std::string& key, bool flag, std::string& result,
                       const RYXEncryptionAlgorithm& algorithm);
int DecryptDataWithKey(const std::string& data, const std::string& key, bool flag, std::string& result,
                       const RYXEncryptionAlgorithm& algorithm);

}  // namespace tarvo::ryx::internal

#pragma once

#include <string>

#include "utils/CryptUtils.h"

// Checks a file against a Base64 signature of its sampled SHA-256 digest
// with one RSA key given as text.
class SecureHashUtils {
public:
    // A key text that does not read leaves the key empty: every check fails.
    SecureHashUtils(const std::string& keyText, bool isPrivate);
    ~SecureHashUtils();
    SecureHashUtils(const SecureHashUtils&) = delete;
    SecureHashUtils& operator=(const SecureHashUtils&) = delete;

    bool verifyEncryptedHash(const std::string& filePath, const std::string& signature) const;
    // The same for the regular file open at fd (its bytes from offset 0).
    bool verifyEncryptedHashOfDescriptor(int fd, const std::string& signature) const;

private:
    AMBRELUtils::CryptUtils::RSAKeyParts key_;
};

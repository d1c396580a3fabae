#include "utils/SecureHashUtils.h"

#include <sys/stat.h>

#include "utils/StringUtils.h"

using AMBRELUtils::CryptUtils;

SecureHashUtils::SecureHashUtils(const std::string& keyText, bool isPrivate) {
    if (CryptUtils::GetRSAKeyFromString(key_, keyText, isPrivate) != 0) key_.clear();
}

SecureHashUtils::~SecureHashUtils() { key_.clear(); }

bool SecureHashUtils::verifyEncryptedHash(const std::string& filePath, const std::string& signature) const {
    struct stat st;
    if (filePath.empty() || ::stat(filePath.c_str(), &st) != 0) return false;
    CryptUtils::CryptData data;
    data.type = CryptUtils::kSHA256FileSamples;
    data.filePath = filePath;
    data.size = static_cast<uint64_t>(st.st_size);
    data.key = key_;
    data.signature = StringUtils::NativeToUTF8(signature);
    return CryptUtils::CheckSignature(data) == CryptUtils::kSignatureValid;
}

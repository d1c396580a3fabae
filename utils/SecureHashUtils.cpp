#include "utils/SecureHashUtils.h"

#include <sys/stat.h>

#include "platform/FdIO.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

using AMBRELUtils::CryptUtils;

SecureHashUtils::SecureHashUtils(const std::string& keyText, bool isPrivate) {
    if (CryptUtils::GetRSAKeyFromString(key_, keyText, isPrivate) != 0) key_.clear();
}

SecureHashUtils::~SecureHashUtils() { key_.clear(); }

bool SecureHashUtils::verifyEncryptedHash(const std::string& filePath, const std::string& signature) const {
    if (!AMBRELUtils::FileUtils::PathExists(filePath)) return false;
    uint64_t size = 0;
    AMBRELUtils::FileUtils::GetFileSize(filePath, size);
    CryptUtils::CryptData data;
    data.type = CryptUtils::kSHA256FileSamples;
    data.filePath = filePath;
    data.size = size;
    data.key = key_;
    data.signature = StringUtils::NativeToUTF8(signature);
    return CryptUtils::CheckSignature(data) == CryptUtils::kSignatureValid;
}

bool SecureHashUtils::verifyEncryptedHashOfDescriptor(int fd, const std::string& signature) const {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    CryptUtils::CryptData data;
    data.type = CryptUtils::kSHA256FileSamples;
    data.filePath = platform::DescriptorPath(fd);
    data.size = static_cast<uint64_t>(st.st_size);
    data.key = key_;
    data.signature = StringUtils::NativeToUTF8(signature);
    return CryptUtils::CheckSignature(data) == CryptUtils::kSignatureValid;
}

// Binds the segment checks of ValidatorBase to Crypto++ MD5, which yields 16 raw bytes or 32 hex
// digits. The macro must precede md5.h, or the Weak namespace is not available.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "utils/validators/MD5Validator.h"

#include <cryptopp/md5.h>

MD5Validator::MD5Validator() : ValidatorBase(kValidatorTypeMD5, "TYPE1") {}

bool MD5Validator::getSignatureStringOfData(const uint8_t* data, uint32_t length, std::string& text) {
    return digestAsHex(data, length, CryptoPP::Weak::MD5::DIGESTSIZE, text);
}

bool MD5Validator::getSignatureOfData(const uint8_t* data, uint32_t length, uint8_t* digest) {
    if (!digest || (!data && length)) return false;
    CryptoPP::Weak::MD5().CalculateDigest(digest, data, length);
    return true;
}

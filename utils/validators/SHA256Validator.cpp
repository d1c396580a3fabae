/*
 * Binds the segment checks of ValidatorBase to Crypto++ SHA-256: 32 raw bytes, or 64 hex digits
 * through digestAsHex, which calls back into getSignatureOfData here.
 */
#include "utils/validators/SHA256Validator.h"

#include <cryptopp/sha.h>

SHA256Validator::SHA256Validator() : ValidatorBase(kValidatorTypeSHA256, "TYPE2") {}

bool SHA256Validator::getSignatureStringOfData(const uint8_t* data, uint32_t length, std::string& text) {
    return digestAsHex(data, length, CryptoPP::SHA256::DIGESTSIZE, text);
}

bool SHA256Validator::getSignatureOfData(const uint8_t* data, uint32_t length, uint8_t* digest) {
    if (!digest || (!data && length)) return false;
    CryptoPP::SHA256().CalculateDigest(digest, data, length);
    return true;
}

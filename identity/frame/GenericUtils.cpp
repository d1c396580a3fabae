/*
 * Turns digests and URL text into strings through CryptoUtility and the percent encoder, keeping
 * no state between calls.
 */
#include "identity/frame/GenericUtils.h"

#include <cstring>

#include "identity/platform/CryptoUtility.h"
#include "identity/platform/StringUtils.h"

namespace tarvo::ryx::internal {

bool GenericUtils::ComputeSHA512Hash(const std::string& in, std::string& out) {
    return CryptoUtility().ComputeDataHash(CryptHashSHA512, in, out);
}

bool GenericUtils::ComputeSHA256HashAndEncode(const std::string& in, std::string& out) {
    CryptoUtility crypto;
    std::string hex;
    if (!crypto.ComputeDataHash(CryptHashSHA256, in, hex)) return false;
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    // The digest arrives as hex, so it goes back to bytes first: 32 bytes encode to 43 characters,
    // the 64 digits would give 86.
    if (!crypto.HexStringToBytes(hex.c_str(), &bytes, &length)) return false;
    std::string encoded = crypto.Base64UrlEncode(bytes, length, false);
    delete[] bytes;
    out = encoded;
    return true;
}

bool GenericUtils::EncodeUrl(const char* in, std::string& out) {
    // A null in appends nothing and still gives true.
    if (in) AppendPercentEncoded(in, in + std::strlen(in), out);
    return true;
}

}  // namespace tarvo::ryx::internal

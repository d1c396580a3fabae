#pragma once

#include <string>

namespace tarvo::ryx::internal {

// The digest selector.
enum CryptHashAlgo : int {
    CryptHashSHA1 = 0,    // 20-byte digest
    CryptHashSHA256 = 1,  // 32 bytes
    CryptHashSHA512 = 2,  // 64 bytes
};

// Digests as lower-case hex, Base64 and Base64url, hex text to bytes
// No state, no log, nothing thrown; callers make a local instance.
class CryptoUtility {
public:
    // Replaces digest with 40, 64 or 128 lower-case hex digits; false with
    // digest unchanged for empty data or an unknown algorithm.
    bool ComputeDataHash(CryptHashAlgo algorithm, const std::string& data, std::string& digest) const;

    // RFC 4648 section 4, padded with "=".
    std::string Base64Encode(const unsigned char* data, unsigned int length) const;
    // The same decoder as Base64UrlDecode.
    std::string Base64Decode(const std::string& text) const;
    // RFC 4648 section 5 alphabet; "=" padding only when pad is true.
    std::string Base64UrlEncode(const unsigned char* data, unsigned long length, bool pad) const;
    // A lenient decoder of both alphabets: missing padding is
    // supplied, characters outside both alphabets read as 0, and a text of
    // one character or a padded text whose length is not a multiple of 4 is
    // refused (empty result).
    std::string Base64UrlDecode(const std::string& text) const;

    // *bytes gets a new[] array of (L + 1) / 2 bytes and a zero byte after
    // them (the caller delete[]s it), *length the byte count; an odd first
    // digit stands alone. On the first character that is not a hex digit the
    // array is released, *bytes stays null, *length 0 and the result is false.
    bool HexStringToBytes(const char* hex, unsigned char** bytes, unsigned int* length) const;
};

}  // namespace tarvo::ryx::internal

#include "identity/platform/CryptoUtility.h"

#include <cryptopp/sha.h>

#include <cstring>
#include <new>

namespace tarvo::ryx::internal {

namespace {

const std::string kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at start-up from the standard one: positions 62 and 63 become "-" and "_".
const std::string kUrlSafeAlphabet = [] {
    std::string alphabet = kStandardAlphabet;
    alphabet[62] = '-';
    alphabet[63] = '_';
    return alphabet;
}();

struct DecodeTable {
    unsigned char value[256] = {};
    constexpr DecodeTable() {
        for (int i = 0; i < 26; ++i) {
            value['A' + i] = static_cast<unsigned char>(i);
            value['a' + i] = static_cast<unsigned char>(26 + i);
        }
        for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(52 + i);
        value['+'] = value['-'] = 62;
        value['/'] = value['_'] = 63;
    }
};
constexpr DecodeTable kDecode;

template <typename Hash>
std::string hexDigest(const std::string& data) {
    unsigned char digest[Hash::DIGESTSIZE];
    Hash().CalculateDigest(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof(digest));
    for (unsigned char b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

std::string encode(const std::string& alphabet, const unsigned char* data, unsigned long length, bool pad) {
    std::string out;
    if (length == 0 || data == nullptr) return out;
    out.reserve((length + 2) / 3 * 4);
    unsigned long i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        out += alphabet[b0 >> 2];
        out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        out += alphabet[b2 & 63];
    }
    const unsigned long rest = length - i;
    if (rest > 0) {
        const unsigned b0 = data[i];
        const unsigned b1 = rest == 2 ? data[i + 1] : 0;
        out += alphabet[b0 >> 2];
        out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        if (rest == 2) out += alphabet[(b1 & 15) << 2];
        if (pad) out.append(3 - rest, '=');
    }
    return out;
}

}  // namespace

bool CryptoUtility::ComputeDataHash(CryptHashAlgo algorithm, const std::string& data,
                                    std::string& digest) const {
    if (data.empty()) return false;
    try {
        switch (algorithm) {
            case CryptHashSHA1:
                digest = hexDigest<CryptoPP::SHA1>(data);
                return true;
            case CryptHashSHA256:
                digest = hexDigest<CryptoPP::SHA256>(data);
                return true;
            case CryptHashSHA512:
                digest = hexDigest<CryptoPP::SHA512>(data);
                return true;
            default:
                return false;
        }
    } catch (...) {
        return false;
    }
}

std::string CryptoUtility::Base64Encode(const unsigned char* data, unsigned int length) const {
    try {
        return encode(kStandardAlphabet, data, length, true);
    } catch (...) {
        return std::string();
    }
}

std::string CryptoUtility::Base64Decode(const std::string& text) const { return Base64UrlDecode(text); }

std::string CryptoUtility::Base64UrlEncode(const unsigned char* data, unsigned long length, bool pad) const {
    try {
        return encode(kUrlSafeAlphabet, data, length, pad);
    } catch (...) {
        return std::string();
    }
}

std::string CryptoUtility::Base64UrlDecode(const std::string& text) const {
    try {
        size_t n = text.size();
        if (n == 1 || n == 0) return std::string();
        size_t p = (text[n - 1] == '=' ? 1 : 0) + (text[n - 2] == '=' ? 1 : 0);
        if (p > 0 && n % 4 != 0) return std::string();
        if (p == 0) {
            if (n % 4 == 3) {
                n += 1;
                p = 1;
            } else if (n % 4 == 2) {
                n += 2;
                p = 2;
            }
        }
        // Characters past the real text (the supplied padding) read as 0.
        auto at = [&text](size_t i) -> unsigned {
            return i < text.size() ? kDecode.value[static_cast<unsigned char>(text[i])] : 0u;
        };
        std::string out;
        out.reserve(n / 4 * 3);
        size_t i = 0;
        for (; i + 4 + p <= n; i += 4) {
            const unsigned a = at(i), b = at(i + 1), c = at(i + 2), d = at(i + 3);
            out += static_cast<char>(((a << 2) | (b >> 4)) & 255);
            out += static_cast<char>(((b << 4) | (c >> 2)) & 255);
            out += static_cast<char>(((c << 6) | d) & 255);
        }
        if (p == 2) {
            const unsigned a = at(i), b = at(i + 1);
            out += static_cast<char>(((a << 2) | (b >> 4)) & 255);
        } else if (p == 1) {
            const unsigned a = at(i), b = at(i + 1), c = at(i + 2);
            out += static_cast<char>(((a << 2) | (b >> 4)) & 255);
            out += static_cast<char>(((b << 4) | (c >> 2)) & 255);
        }
        return out;
    } catch (...) {
        return std::string();
    }
}

bool CryptoUtility::HexStringToBytes(const char* hex, unsigned char** bytes, unsigned int* length) const {
    if (!bytes || !length) return false;
    *bytes = nullptr;
    *length = 0;
    if (!hex) return false;
    const size_t l = std::strlen(hex);
    const size_t count = (l + 1) / 2;
    if (count > 0xffffffffu - 2) return false;
    auto nibble = [](char ch, unsigned& value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= '0' && c <= '9') {
            value = c - '0';
            return true;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            value = static_cast<unsigned>(c >= 'a' ? c - ('a' - 'A') : c) - 55;
            return value <= 15;
        }
        return false;
    };
    unsigned char* array = new (std::nothrow) unsigned char[count + 2];
    if (!array) return false;
    size_t in = 0;
    size_t out = 0;
    unsigned high = 0;
    unsigned low = 0;
    if (l % 2 == 1) {
        if (!nibble(hex[in++], low)) {
            delete[] array;
            return false;
        }
        array[out++] = static_cast<unsigned char>(low);
    }
    while (in < l) {
        if (!nibble(hex[in], high) || !nibble(hex[in + 1], low)) {
            delete[] array;
            return false;
        }
        in += 2;
        array[out++] = static_cast<unsigned char>((high << 4) | low);
    }
    array[count] = 0;
    *bytes = array;
    *length = static_cast<unsigned int>(count);
    return true;
}

}  // namespace tarvo::ryx::internal

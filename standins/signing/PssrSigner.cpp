#include "standins/signing/PssrSigner.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "utils/CryptUtils.h"

namespace lfsign {

void DecodePrivateKey(const std::string& privateKeyText, CryptoPP::RSA::PrivateKey& key) {
    std::string der;
    CryptoPP::StringSource(privateKeyText, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
    CryptoPP::ByteQueue queue;
    queue.Put(reinterpret_cast<const CryptoPP::byte*>(der.data()), der.size());
    queue.MessageEnd();
    key.BERDecodePrivateKey(queue, false, queue.MaxRetrievable());
}

std::string SignWithRecovery(const std::string& privateKeyText, const std::string& digest) {
    try {
        CryptoPP::RSA::PrivateKey key;
        DecodePrivateKey(privateKeyText, key);
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>::Signer signer(key);
        std::vector<CryptoPP::byte> signature(signer.MaxSignatureLength());
        size_t length = signer.SignMessageWithRecovery(
            rng, reinterpret_cast<const CryptoPP::byte*>(digest.data()), digest.size(), nullptr, 0, signature.data());
        std::string out;
        CryptoPP::StringSource(signature.data(), length, true,
                               new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
        return out;
    } catch (const CryptoPP::Exception&) {
        return "";
    }
}

std::string SignFileSamples(const std::string& privateKeyText, const std::string& path, int cryptType) {
    using AMBRELUtils::CryptUtils;
    std::unique_ptr<unsigned char[]> digest;
    uint32_t length = 0;
    uint64_t size = 0;
    if (CryptUtils::getFileHash(path, size, digest, length, static_cast<CryptUtils::CryptType>(cryptType)) != 0)
        return "";
    return SignWithRecovery(privateKeyText, std::string(reinterpret_cast<const char*>(digest.get()), length));
}

bool ReadTextFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace lfsign

namespace lfsign {

namespace {
std::string base64Of(CryptoPP::ByteQueue& queue) {
    std::string out;
    CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(out), false);
    queue.CopyTo(encoder);
    encoder.MessageEnd();
    return out;
}
}  // namespace

void MakeKeyPair(unsigned bits, std::string& privateKeyText, std::string& publicKeyText, unsigned long exponent) {
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::RSA::PrivateKey key;
    key.Initialize(rng, bits, CryptoPP::Integer(static_cast<CryptoPP::word>(exponent)));
    CryptoPP::ByteQueue priv;
    key.DEREncodePrivateKey(priv);
    privateKeyText = base64Of(priv);
    CryptoPP::RSA::PublicKey pub(key);
    CryptoPP::ByteQueue spki;
    pub.DEREncode(spki);
    publicKeyText = base64Of(spki);
}

}  // namespace lfsign

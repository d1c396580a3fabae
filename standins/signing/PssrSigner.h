#pragma once

#include <string>

#include <cryptopp/rsa.h>

namespace lfsign {

// Signs a digest with RSA PSS-R over SHA-1, the digest carried inside the
// signature; the private key is Base64 of PKCS #1 DER. Returns the Base64
// signature, or "" when the key does not read.
std::string SignWithRecovery(const std::string& privateKeyText, const std::string& digest);

// The Base64 signature of a file's sampled digest (SHA-256 for type 4, MD5
// for type 0), as the installer checks it. "" on failure.
std::string SignFileSamples(const std::string& privateKeyText, const std::string& path, int cryptType);

// Decodes a Base64 PKCS #1 private key; throws CryptoPP::Exception when it does not read.
void DecodePrivateKey(const std::string& privateKeyText, CryptoPP::RSA::PrivateKey& key);

// Reads a whole file; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& out);

}  // namespace lfsign

namespace lfsign {

// A fresh RSA key pair as Base64 texts: PKCS #1 private key, X.509 public key.
void MakeKeyPair(unsigned bits, std::string& privateKeyText, std::string& publicKeyText, unsigned long exponent = 65537);

}  // namespace lfsign

#pragma once

#include <string>
#include <vector>

namespace lfsign {

struct CodeSignRequest {
    std::string identifier;
    std::string teamIdentifier;
    std::vector<std::string> authorities;  // signer first, root last
};

// Writes the detached code signature of a file or bundle folder with a
// Base64 PKCS #1 private key; false with a reason on failure.
bool CodeSign(const std::string& path, const std::string& privateKeyText, const CodeSignRequest& request,
              std::string& error);

// The Base64 RSA-PSS/SHA-256 signature of text, as the Signature line of a
// signature file holds it; throws CryptoPP::Exception when the key does not read.
std::string SignText(const std::string& privateKeyText, const std::string& text);

}  // namespace lfsign

#include "platform/tools/CodeSigner.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "platform/CodeSignature.h"
#include "platform/tools/PssrSigner.h"

namespace lfsign {

namespace {

bool oneLine(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string SignText(const std::string& privateKeyText, const std::string& text) {
    CryptoPP::RSA::PrivateKey key;
    DecodePrivateKey(privateKeyText, key);
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::RSASS<CryptoPP::PSS, CryptoPP::SHA256>::Signer signer(key);
    std::string signature;
    CryptoPP::StringSource(text, true,
                           new CryptoPP::SignerFilter(rng, signer,
                                                      new CryptoPP::Base64Encoder(
                                                          new CryptoPP::StringSink(signature), false)));
    return signature;
}

bool CodeSign(const std::string& path, const std::string& privateKeyText, const CodeSignRequest& request,
              std::string& error) {
    if (!oneLine(request.identifier) || !oneLine(request.teamIdentifier)) {
        error = "identifiers must be one line";
        return false;
    }
    for (const auto& a : request.authorities) {
        if (!oneLine(a)) {
            error = "authority names must be one line";
            return false;
        }
    }
    std::vector<std::string> seals;
    if (!platform::codesign::ComputeSeals(path, seals, error)) return false;

    try {
        CryptoPP::RSA::PrivateKey key;
        DecodePrivateKey(privateKeyText, key);

        CryptoPP::RSA::PublicKey publicKey(key);
        CryptoPP::ByteQueue spki;
        publicKey.DEREncode(spki);
        std::string keyText;
        CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(keyText), false);
        spki.CopyTo(encoder);
        encoder.MessageEnd();

        struct stat st;
        const bool bundle = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        std::string text = "trvsig 1\n";
        text += "Identifier=" + request.identifier + "\n";
        text += std::string("Format=") + (bundle ? "bundle" : "file") + "\n";
        text += "TeamIdentifier=" + request.teamIdentifier + "\n";
        for (const auto& a : request.authorities) text += "Authority=" + a + "\n";
        text += "Key=" + keyText + "\n";
        for (const auto& s : seals) text += "Seal=" + s + "\n";

        text += "Signature=" + SignText(privateKeyText, text) + "\n";

        const std::string target = platform::codesign::SignatureFileFor(path);
        // A bundle's signature folder is made inside it; a package folder's
        // signature lies beside it.
        if (bundle && target.compare(0, path.size() + 1, path + "/") == 0) {
            ::mkdir(parentOf(target).c_str(), 0755);
        }
        const std::string temp = target + ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out.flush()) {
                error = "cannot write " + temp;
                return false;
            }
        }
        if (std::rename(temp.c_str(), target.c_str()) != 0) {
            std::remove(temp.c_str());
            error = "cannot write " + target;
            return false;
        }
        return true;
    } catch (const CryptoPP::Exception& e) {
        error = std::string("signing failed: ") + e.what();
        return false;
    }
}

}  // namespace lfsign

/*
 * Builds a small X.509 hierarchy for TLS tests against a local server and writes it as PEM files
 * into a folder. The constructor generates two P-256 keys, one for signing and one shared by the
 * server certificates, then makes the issuers before the leaves that name them. Each certificate
 * is assembled and signed in memory, and files are written after all of them exist. Failures that
 * are detected surface as std::runtime_error, which can leave some files already written.
 */
#include "testing/services/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/FdIO.h"

namespace lftest {

namespace {

const long kDay = 24 * 3600;

// The context lets values such as "hash" and "keyid:always" be computed from the subject and
// issuer certificates, so both must already hold what the value refers to.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension");
    // X509_add_ext stores a copy, so the extension made here is still ours to free; -1 appends it.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Signed by issuer (itself when null) with issuerKey.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long notBefore,
                      long notAfter, bool ca, long serial) {
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 v3, the version that permits extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Both limits are offsets in seconds from now, so negative values lie in the past.
    X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Lumenfield Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate is its own signer, so its subject name must be complete before
    // being copied as issuer.
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    // The subject key identifier goes first: when self-signed, the authority identifier below is
    // read from it.
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (ca) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "CA:FALSE");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        // Clients that connect by address match the IP entry; the DNS entry serves "localhost".
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // The signature covers all fields and extensions, so nothing may change after it.
    if (!X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256())) throw std::runtime_error("certificate signing");
    return cert;
}

// The key owner-only whatever the umask, also over a readable key of an
// earlier run: its bytes are written only once the mode is 0600.
void writePrivateKey(EVP_PKEY* key, const std::string& path) {
    BIO* memory = BIO_new(BIO_s_mem());
    if (!memory || !PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr)) {
        BIO_free(memory);
        throw std::runtime_error("writing " + path);
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory, &data);
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
    platform::OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    const bool written = fd.get() >= 0 && ::fchmod(fd.get(), 0600) == 0 && size > 0 &&
                         platform::WriteAll(fd.get(), data, static_cast<size_t>(size));
    // Wipe the key text before BIO_free, because data points into the buffer that the BIO owns.
    OPENSSL_cleanse(data, static_cast<size_t>(size > 0 ? size : 0));
    BIO_free(memory);
    if (!written) throw std::runtime_error("writing " + path);
}

void writeCertificate(X509* cert, const std::string& path) {
    BIO* out = BIO_new_file(path.c_str(), "w");
    const bool written = out && PEM_write_bio_X509(out, cert);
    BIO_free(out);
    if (!written) throw std::runtime_error("writing " + path);
}

}  // namespace

TestCertificates::TestCertificates(const std::string& folder) {
    using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
    const Key caKeyHeld(EVP_EC_gen("P-256"), EVP_PKEY_free);
    const Key leafKeyHeld(EVP_EC_gen("P-256"), EVP_PKEY_free);
    EVP_PKEY* caKey = caKeyHeld.get();
    EVP_PKEY* leafKey = leafKeyHeld.get();
    if (!caKey || !leafKey) throw std::runtime_error("key generation");

    std::vector<Cert> held;
    // The vector owns the certificate, while the returned raw pointer stays valid even when the
    // vector grows.
    const auto keep = [&held](X509* cert) {
        held.emplace_back(cert, X509_free);
        return cert;
    };
    X509* ca = keep(makeCertificate(caKey, "Lumenfield Test CA", nullptr, nullptr, -kDay, 30 * kDay, true, 1));
    // Shares the CA's key, so the issuer name is what sets its leaf apart from one issued by the
    // CA; the two names must differ.
    X509* rogue = keep(makeCertificate(caKey, "Untrusted Test CA", nullptr, nullptr, -kDay, 30 * kDay, true, 2));
    X509* valid = keep(makeCertificate(leafKey, "127.0.0.1", ca, caKey, -kDay, 30 * kDay, false, 10));
    // Valid from ten days ago until one day ago, so it has already lapsed.
    X509* expired = keep(makeCertificate(leafKey, "127.0.0.1", ca, caKey, -10 * kDay, -kDay, false, 11));
    X509* self = keep(makeCertificate(leafKey, "127.0.0.1", nullptr, nullptr, -kDay, 30 * kDay, false, 12));
    X509* untrusted = keep(makeCertificate(leafKey, "127.0.0.1", rogue, caKey, -kDay, 30 * kDay, false, 13));

    caFile = folder + "/test-ca.pem";
    serverCert = folder + "/server.pem";
    expiredCert = folder + "/expired.pem";
    selfSignedCert = folder + "/self-signed.pem";
    untrustedCert = folder + "/untrusted.pem";
    serverKey = folder + "/server-key.pem";
    writeCertificate(ca, caFile);
    writeCertificate(valid, serverCert);
    writeCertificate(expired, expiredCert);
    writeCertificate(self, selfSignedCert);
    writeCertificate(untrusted, untrustedCert);
    // One key file serves all four leaf certificates, since each carries leafKey's public half.
    writePrivateKey(leafKey, serverKey);
}

}  // namespace lftest

#pragma once

#include <string>

namespace lftest {

// A test certificate authority and server certificates made at test time,
// written as PEM files into a folder. Every server certificate names
// 127.0.0.1 and localhost and shares one key.
struct TestCertificates {
    explicit TestCertificates(const std::string& folder);

    // The test CA's certificate: what TRV_CA_BUNDLE points at.
    std::string caFile;
    // Valid, signed by the test CA.
    std::string serverCert;
    // Signed by the test CA, expired yesterday.
    std::string expiredCert;
    // Signed by itself.
    std::string selfSignedCert;
    // Signed by a CA that nobody trusts.
    std::string untrustedCert;
    std::string serverKey;
};

}  // namespace lftest

#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/services/IdentityService.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/ScratchDir.h"

namespace lftest {

// A started local identity service over TLS as the SDK's test profile
// reaches it: the deployment "test", the test CA as the only trusted one,
// the port in TRV_SERVICES_PORT and no proxy of the machine on the way.
struct LocalIdentityServer {
    LocalIdentityServer() {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
        started = server.start();
        port.emplace("TRV_SERVICES_PORT", std::to_string(server.port()));
    }

    ScratchDir certFolder;
    TestCertificates certs{certFolder.path()};
    ScopedEnv deployment{"TRV_DEPLOYMENT", "test"};
    ScopedEnv ca{"TRV_CA_BUNDLE", certs.caFile};
    ServicesServer server{certs.serverCert, certs.serverKey};
    IdentityService service{server};
    bool started = false;
    std::optional<ScopedEnv> port;
};

}  // namespace lftest

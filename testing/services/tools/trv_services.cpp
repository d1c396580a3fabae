// trv-services: the local stand-in for the maker's web services, for the
// demo and manual runs. Serves on 127.0.0.1 until SIGINT or SIGTERM.
//
//   trv-services [--port=N] [--tls=<folder>] [--record=<file>] [--ingest-bodies=<file>]
//                [--identity=<file>] [--features=<file>] [--cdn=<folder>] [--cdn-alias=<path>=<name>]... [--rate=<bytes/s>]
//
// --cdn serves the files of a folder under "/cdn/<name>", --rate caps each
// connection at that many bytes a second; --cdn-alias answers GET of that
// exact path (any query) with the CDN file <name> (the KOV services:
// application list, catalogue, product payloads).
// --port=0 (the default) takes a free port; without --port a set
// TRV_SERVICES_PORT names it, so that a caller can write addresses of the
// server before it starts. With --tls a test CA and a
// server certificate are made in <folder> and the server speaks TLS; point
// TRV_CA_BUNDLE at <folder>/test-ca.pem. The first line of output is
// "port=<N> ca=<path or empty>". With --record every request received is
// appended to <file> as one line: method and path, the headers but those
// that carry credentials, and the body's size. With --ingest-bodies the body
// of every "/ingest/" request (the events, which carry no credentials) is
// appended to <file> as one line.
// --features names the feature-response document the feature-flag route
// answers (else one that enables nothing).
// --identity installs the identity service with the one user "U1" and, before
// the first line of output, writes that user's one-time code, device token
// and access token into <file> (mode 0600) as "code=", "device_token=" and
// "access_token=" lines, so that a script knows every value it looks for.
// The SDK's test profile reaches the service only over TLS: use with --tls.

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FdIO.h"
#include "testing/services/IdentityService.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }


bool isCredentialHeader(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "authorization" || name == "proxy-authorization" || name == "cookie" || name == "x-api-key";
}

std::string singleLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text + "\n";
}

// "POST /ingest/ | Content-Type: application/json; Host: … | body=123"
std::string recordLine(const lftest::ReceivedRequest& r) {
    std::string line = r.method + " " + r.path + " |";
    const char* separator = " ";
    for (const auto& header : r.headers) {
        if (isCredentialHeader(header.first)) continue;
        line += separator + header.first + ": " + header.second;
        separator = "; ";
    }
    return singleLine(line + " | body=" + std::to_string(r.body.size()));
}

FILE* openAppending(const std::string& file) {
    FILE* f = std::fopen(file.c_str(), "ae");
    if (!f) std::fprintf(stderr, "trv-services: cannot write %s\n", file.c_str());
    return f;
}

// The identity service's user "U1" and its values in a new owner-only file.
std::unique_ptr<lftest::IdentityService> installIdentity(lftest::ServicesServer& server, const std::string& file) {
    auto service = std::make_unique<lftest::IdentityService>(server);
    service->addUser({"U1", "u1@example.test", "Uma", "One", "DE"});
    const lftest::IdentityService::KnownTokens tokens = service->fixTokens("U1", "trv-services");
    const std::string text = "code=" + tokens.code + "\ndevice_token=" + tokens.deviceToken +
                             "\naccess_token=" + tokens.accessToken + "\n";
    platform::OwnedFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // An existing file keeps its mode through O_CREAT: close it to others first.
    if (fd.get() < 0 || ::fchmod(fd.get(), 0600) != 0 || !platform::WriteAll(fd.get(), text.data(), text.size())) {
        std::fprintf(stderr, "trv-services: cannot write %s\n", file.c_str());
        return nullptr;
    }
    return service;
}

}  // namespace

int main(int argc, char** argv) {
    const char* portFromEnvironment = std::getenv("TRV_SERVICES_PORT");
    std::string portText = portFromEnvironment ? portFromEnvironment : "";
    std::string tlsFolder;
    std::string recordFile;
    std::string ingestFile;
    std::string featuresFile;
    std::string identityFile;
    std::string cdnFolder;
    lftest::CdnBehaviour cdn;
    std::vector<std::pair<std::string, std::string>> aliases;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--port=", 0) == 0) {
            portText = arg.substr(7);
        } else if (arg.rfind("--tls=", 0) == 0 && arg.size() > 6) {
            tlsFolder = arg.substr(6);
        } else if (arg.rfind("--record=", 0) == 0 && arg.size() > 9) {
            recordFile = arg.substr(9);
        } else if (arg.rfind("--ingest-bodies=", 0) == 0 && arg.size() > 16) {
            ingestFile = arg.substr(16);
        } else if (arg.rfind("--identity=", 0) == 0 && arg.size() > 11) {
            identityFile = arg.substr(11);
        } else if (arg.rfind("--features=", 0) == 0 && arg.size() > 11) {
            featuresFile = arg.substr(11);
        } else if (arg.rfind("--cdn=", 0) == 0 && arg.size() > 6) {
            cdnFolder = arg.substr(6);
        } else if (arg.rfind("--cdn-alias=", 0) == 0 && arg.find('=', 12) != std::string::npos) {
            const size_t equals = arg.find('=', 12);
            aliases.emplace_back(arg.substr(12, equals - 12), arg.substr(equals + 1));
        } else if (arg.rfind("--rate=", 0) == 0) {
            char* end = nullptr;
            cdn.rateCap = std::strtoull(arg.c_str() + 7, &end, 10);
            if (!end || *end) {
                std::fprintf(stderr, "trv-services: bad rate %s\n", arg.c_str() + 7);
                return 2;
            }
        } else {
            std::fprintf(stderr,
                         "usage: trv-services [--port=N] [--tls=<folder>] [--record=<file>] "
                         "[--ingest-bodies=<file>] [--identity=<file>] [--features=<file>] [--cdn=<folder>] [--cdn-alias=<path>=<name>]... "
                         "[--rate=<bytes/s>]\n");
            return 2;
        }
    }

    int port = 0;
    if (!portText.empty()) {
        char* end = nullptr;
        long p = std::strtol(portText.c_str(), &end, 10);
        if (!end || *end || p < 0 || p > 65535) {
            std::fprintf(stderr, "trv-services: bad port %s\n", portText.c_str());
            return 2;
        }
        port = static_cast<int>(p);
    }

    std::unique_ptr<lftest::ServicesServer> server;
    std::string caFile;
    try {
        if (tlsFolder.empty()) {
            server = std::make_unique<lftest::ServicesServer>();
        } else {
            lftest::TestCertificates certs(tlsFolder);
            caFile = certs.caFile;
            server = std::make_unique<lftest::ServicesServer>(certs.serverCert, certs.serverKey);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trv-services: %s\n", e.what());
        return 1;
    }
    if (!featuresFile.empty()) {
        std::ifstream in(featuresFile, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "trv-services: cannot read %s\n", featuresFile.c_str());
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        server->setFeatureResponse(text.str());
    }
    // Destroyed only after the server has stopped, as its routes require.
    std::unique_ptr<lftest::IdentityService> identity;
    if (!identityFile.empty() && !(identity = installIdentity(*server, identityFile))) return 1;
    if (!cdnFolder.empty()) server->serveCdn(cdnFolder, cdn);
    for (const auto& alias : aliases) server->aliasCdn(alias.first, alias.second);
    FILE* record = nullptr;
    FILE* ingest = nullptr;
    if (!recordFile.empty() && !(record = openAppending(recordFile))) return 1;
    if (!ingestFile.empty() && !(ingest = openAppending(ingestFile))) return 1;
    if (record || ingest) {
        // Both live as long as the process; each line is flushed as it is written.
        server->setObserver([record, ingest](const lftest::ReceivedRequest& r) {
            std::string line;
            if (record) {
                line = recordLine(r);
                std::fwrite(line.data(), 1, line.size(), record);
                std::fflush(record);
            }
            if (ingest && r.method == "POST" && r.path == "/ingest/") {
                line = singleLine(r.body);
                std::fwrite(line.data(), 1, line.size(), ingest);
                std::fflush(ingest);
            }
        });
    }
    if (!server->start(port)) {
        std::fprintf(stderr, "trv-services: cannot serve on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("port=%d ca=%s\n", server->port(), caFile.c_str());
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested) {
        pause();
    }
    server->stop();
    return 0;
}

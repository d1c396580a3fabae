// trv-services: the local stand-in for the maker's web services, for the
// demo and manual runs. Serves on 127.0.0.1 until SIGINT or SIGTERM.
//
//   trv-services [--port=N] [--tls=<folder>] [--cdn=<folder>] [--rate=<bytes/s>] [--log=<file>]
//
// --cdn serves the files of a folder under "/cdn/<name>", --rate caps each
// connection at that many bytes a second. With --log, SIGUSR1 writes the
// requests received since the last one to <file> (method, path and "Range"
// header, one a line) and forgets them.
// --port=0 (the default) takes a free port. With --tls a test CA and a
// server certificate are made in <folder> and the server speaks TLS; point
// TRV_CA_BUNDLE at <folder>/test-ca.pem. The first line of output is
// "port=<N> ca=<path or empty>".

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t logRequested = 0;
void onSignal(int) { stopRequested = 1; }
void onLog(int) { logRequested = 1; }

void writeLog(lftest::ServicesServer& server, const std::string& file) {
    FILE* out = std::fopen(file.c_str(), "w");
    if (!out) return;
    for (const lftest::ReceivedRequest& r : server.received()) {
        std::fprintf(out, "%s %s %s\n", r.method.c_str(), r.path.c_str(), r.header("Range").c_str());
    }
    std::fclose(out);
    server.clearReceived();
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string tlsFolder, cdnFolder, logFile;
    lftest::CdnBehaviour cdn;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--port=", 0) == 0) {
            char* end = nullptr;
            long p = std::strtol(arg.c_str() + 7, &end, 10);
            if (!end || *end || p < 0 || p > 65535) {
                std::fprintf(stderr, "trv-services: bad port %s\n", arg.c_str() + 7);
                return 2;
            }
            port = static_cast<int>(p);
        } else if (arg.rfind("--tls=", 0) == 0 && arg.size() > 6) {
            tlsFolder = arg.substr(6);
        } else if (arg.rfind("--cdn=", 0) == 0 && arg.size() > 6) {
            cdnFolder = arg.substr(6);
        } else if (arg.rfind("--log=", 0) == 0 && arg.size() > 6) {
            logFile = arg.substr(6);
        } else if (arg.rfind("--rate=", 0) == 0) {
            char* end = nullptr;
            cdn.rateCap = std::strtoull(arg.c_str() + 7, &end, 10);
            if (!end || *end) {
                std::fprintf(stderr, "trv-services: bad rate %s\n", arg.c_str() + 7);
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: trv-services [--port=N] [--tls=<folder>] [--cdn=<folder>] [--rate=<bytes/s>] "
                                 "[--log=<file>]\n");
            return 2;
        }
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
    if (!cdnFolder.empty()) server->serveCdn(cdnFolder, cdn);
    if (!server->start(port)) {
        std::fprintf(stderr, "trv-services: cannot serve on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("port=%d ca=%s\n", server->port(), caFile.c_str());
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onLog);
    while (!stopRequested) {
        pause();
        if (logRequested) {
            logRequested = 0;
            if (!logFile.empty()) writeLog(*server, logFile);
        }
    }
    server->stop();
    return 0;
}

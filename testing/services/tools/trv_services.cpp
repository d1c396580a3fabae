// trv-services: the local stand-in for the maker's web services, for the
// demo and manual runs. Serves on 127.0.0.1 until SIGINT or SIGTERM.
//
//   trv-services [--port=N] [--tls=<folder>] [--record=<file>] [--ingest-bodies=<file>]
//                [--identity=<file>] [--random-user] [--identity-fault=<status>] [--record-json=<file>]
//                [--features=<file>] [--cdn=<folder>] [--cdn-alias=<path>=<name>]... [--rate=<bytes/s>]
//                [--close-connections] [--listen=<address>]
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
// that carry credentials, and the body's size; each connection the server
// accepts adds a line "connection <n> accepted". Connections are kept alive
// for further requests; --close-connections closes each after one answer.
// --listen binds that address instead of 127.0.0.1 (a benchmark's own
// network namespace).
// With --ingest-bodies the body of every "/ingest/" request (the events,
// which carry no credentials) is appended to <file> as one line.
// --features names the feature-response document the feature-flag route
// answers (else one that enables nothing).
// --identity installs the identity service with the one user "U1" and, before
// the first line of output, writes that user's one-time code, device token
// and access token into <file> (mode 0600) as "code=", "device_token=" and
// "access_token=" lines, so that a script knows every value it looks for.
// The SDK's test profile reaches the service only over TLS: use with --tls.
// An existing identity file keeps its user and the device tokens it lists;
// every code and token issued later is appended as a line of its kind
// ("code=", "device_token=", "access_token="). The file's user is the one the
// sign-in pages sign in (see IdentityService::servePages). --random-user
// makes a new file's user a long random id and e-mail instead of "U1".
// With --identity the SDK's telemetry ingestion route answers too.
// --identity-fault=<status>: every identity route and page answers it.
// --record-json=<file> (mode 0600) gets one JSON line per request: method,
// target, headers (credentials too) and body, for the end-to-end checks.

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include "platform/FdIO.h"
#include "testing/services/IdentityService.h"
#include "testing/services/IngestionService.h"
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

// {"method":…,"target":…,"headers":[[name,value]…],"body":…} and a newline.
std::string jsonRecordLine(const lftest::ReceivedRequest& r) {
    Json::Value line;
    line["method"] = r.method;
    line["target"] = r.target;
    line["headers"] = Json::Value(Json::arrayValue);
    for (const auto& header : r.headers) {
        Json::Value pair(Json::arrayValue);
        pair.append(header.first);
        pair.append(header.second);
        line["headers"].append(pair);
    }
    line["body"] = r.body;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, line) + "\n";
}

FILE* openAppending(const std::string& file) {
    FILE* f = std::fopen(file.c_str(), "ae");
    if (!f) std::fprintf(stderr, "trv-services: cannot write %s\n", file.c_str());
    return f;
}

// A long random text, so that a script's greps for the user mean something.
std::string randomHex(size_t bytes) {
    unsigned char raw[32];
    std::string out;
    static const char digits[] = "0123456789abcdef";
    while (out.size() < 2 * bytes) {
        if (!RAND_bytes(raw, sizeof raw)) return "";
        for (const unsigned char c : raw) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out.substr(0, 2 * bytes);
}

// The identity file's "<name>=<value>" lines.
std::vector<std::pair<std::string, std::string>> readIdentityFile(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return lines;
}

// The identity service, its user and its values in an owner-only file. A new
// file gets a new user (U1, or a random one) with a one-time code, device
// token and access token known in advance; an existing one keeps its user and
// the device tokens it lists, so that a new server serves a home an earlier
// one signed in. Every code and token issued later is appended.
std::unique_ptr<lftest::IdentityService> installIdentity(lftest::ServicesServer& server, const std::string& file,
                                                         bool randomUser) {
    auto service = std::make_unique<lftest::IdentityService>(server);
    platform::OwnedFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    // An existing file keeps its mode through O_CREAT: close it to others first.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd.get(), 0600) != 0) {
        std::fprintf(stderr, "trv-services: cannot write %s\n", file.c_str());
        return nullptr;
    }
    std::string userId;
    std::string email;
    std::string authId;
    std::vector<std::string> deviceTokens;
    // Values the file holds already are not appended again.
    auto written = std::make_shared<std::set<std::string>>();
    for (const auto& line : readIdentityFile(fd.get())) {
        written->insert(line.second);
        if (line.first == "user_id") userId = line.second;
        if (line.first == "email") email = line.second;
        if (line.first == "auth_id") authId = line.second;
        if (line.first == "device_token") deviceTokens.push_back(line.second);
    }
    std::string text;
    if (userId.empty()) {
        if (randomUser) {
            userId = "u" + randomHex(20);
            email = randomHex(12) + "@example.test";
            // Not derived from the id: the installer names files after it.
            authId = "a" + randomHex(10);
        } else {
            userId = "U1";
            email = "u1@example.test";
        }
        if (userId.size() < 2 || email.size() < 14) {
            std::fprintf(stderr, "trv-services: no random user\n");
            return nullptr;
        }
        lftest::IdentityService::User user{userId, email, "Uma", "One", "DE"};
        if (!authId.empty()) user.authId = authId;
        service->addUser(user);
        const lftest::IdentityService::KnownTokens tokens = service->fixTokens(userId, "trv-services");
        written->insert({tokens.code, tokens.deviceToken, tokens.accessToken});
        text = "user_id=" + userId + "\nemail=" + email + (authId.empty() ? "" : "\nauth_id=" + authId) + "\ncode=" + tokens.code + "\ndevice_token=" +
               tokens.deviceToken + "\naccess_token=" + tokens.accessToken + "\n";
    } else {
        lftest::IdentityService::User user{userId, email, "Uma", "One", "DE"};
        if (!authId.empty()) user.authId = authId;
        service->addUser(user);
        for (const std::string& token : deviceTokens) service->acceptDeviceToken(token, userId);
    }
    if (!platform::WriteAll(fd.get(), text.data(), text.size())) {
        std::fprintf(stderr, "trv-services: cannot write %s\n", file.c_str());
        return nullptr;
    }
    const int out = fd.release();
    service->setIssueObserver([out, written](const std::string& kind, const std::string& value) {
        if (!written->insert(value).second) return;
        const std::string line = kind + "=" + value + "\n";
        platform::WriteAll(out, line.data(), line.size());
    });
    service->servePages(userId);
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
    std::string recordJsonFile;
    bool randomUser = false;
    bool closeConnections = false;
    std::string listenAddress = "127.0.0.1";
    int identityFault = 0;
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
        } else if (arg.rfind("--listen=", 0) == 0 && arg.size() > 9) {
            listenAddress = arg.substr(9);
        } else if (arg == "--close-connections") {
            closeConnections = true;
        } else if (arg == "--random-user") {
            randomUser = true;
        } else if (arg.rfind("--record-json=", 0) == 0 && arg.size() > 14) {
            recordJsonFile = arg.substr(14);
        } else if (arg.rfind("--identity-fault=", 0) == 0) {
            char* end = nullptr;
            const long status = std::strtol(arg.c_str() + 17, &end, 10);
            if (!end || *end || status < 100 || status > 599) {
                std::fprintf(stderr, "trv-services: bad status %s\n", arg.c_str() + 17);
                return 2;
            }
            identityFault = int(status);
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
                         "[--ingest-bodies=<file>] [--identity=<file>] [--random-user] [--identity-fault=<status>] "
                         "[--record-json=<file>] [--features=<file>] [--cdn=<folder>] [--cdn-alias=<path>=<name>]... "
                         "[--rate=<bytes/s>] [--close-connections] [--listen=<address>]\n");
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
    if (!identityFile.empty() && !(identity = installIdentity(*server, identityFile, randomUser))) return 1;
    if (identity && identityFault != 0) identity->setFaultStatus(identityFault);
    // The SDK's telemetry goes with its identity service.
    std::unique_ptr<lftest::IngestionService> sdkIngestion;
    if (identity) sdkIngestion = std::make_unique<lftest::IngestionService>(*server);
    if (!cdnFolder.empty()) server->serveCdn(cdnFolder, cdn);
    for (const auto& alias : aliases) server->aliasCdn(alias.first, alias.second);
    FILE* record = nullptr;
    FILE* ingest = nullptr;
    int recordJson = -1;
    if (!recordFile.empty() && !(record = openAppending(recordFile))) return 1;
    if (!ingestFile.empty() && !(ingest = openAppending(ingestFile))) return 1;
    if (!recordJsonFile.empty()) {
        // It holds credentials: owner-only, and never through a link.
        recordJson = ::open(recordJsonFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (recordJson < 0 || ::fchmod(recordJson, 0600) != 0) {
            std::fprintf(stderr, "trv-services: cannot write %s\n", recordJsonFile.c_str());
            return 1;
        }
    }
    server->closeEachConnection(closeConnections);
    if (record) {
        server->setConnectionObserver([record](size_t n) {
            const std::string line = "connection " + std::to_string(n) + " accepted\n";
            std::fwrite(line.data(), 1, line.size(), record);
            std::fflush(record);
        });
    }
    if (record || ingest || recordJson >= 0) {
        // All live as long as the process; each line is flushed as it is written.
        server->setObserver([record, ingest, recordJson](const lftest::ReceivedRequest& r) {
            if (recordJson >= 0) {
                const std::string json = jsonRecordLine(r);
                platform::WriteAll(recordJson, json.data(), json.size());
            }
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
    if (!server->start(port, listenAddress)) {
        std::fprintf(stderr, "trv-services: cannot serve on %s:%d\n", listenAddress.c_str(), port);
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

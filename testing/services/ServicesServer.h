#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lftest {

// One request as the server received it.
struct ReceivedRequest {
    std::string method;
    // The request target as sent: origin form, or absolute form through a proxy.
    std::string target;
    std::string path;
    // The text after "?", empty when none.
    std::string query;
    std::string version;
    // Case-insensitive names.
    httplib::Headers headers;
    std::string body;

    bool hasHeader(const std::string& name) const { return headers.count(name) != 0; }
    // The first value of that header, "" when absent.
    std::string header(const std::string& name) const;
    size_t headerCount(const std::string& name) const { return headers.count(name); }
};

// What the server does instead of answering normally.
struct Fault {
    // Not 0: answer this status (with a short body) instead of the route's answer.
    int status = 0;
    // Wait this long first; cut short when the server stops.
    int delayMs = 0;
    // Close the connection without any answer.
    bool drop = false;
    // 0 or more: declare the full body length but send only this many bytes, then close.
    long truncateAt = -1;
    // How many requests it applies to; -1 for ever.
    int times = -1;
};

// How the CDN route ("/cdn/<name>", files of one folder on disk) answers.
struct CdnBehaviour {
    // Answer a ranged request with 200 and the whole body.
    bool ignoreRanges = false;
    // Send the file gzip-compressed with "Content-Encoding: gzip" (whole, no ranges).
    bool gzip = false;
    // Not empty: "Set-Cookie" with this value on every answer.
    std::string setCookie;
    // Not empty: the ETag of every file; else one made of its size and time.
    std::string etag;
    // Bytes per second on each connection; 0 without a cap.
    uint64_t rateCap = 0;
    // 0 or more: after this many body bytes of an answer send nothing more
    // for stallMs (or until the server stops), then go on.
    long stallAfter = -1;
    int stallMs = 0;
    // Not empty: the bytes [corruptFrom, corruptFrom + corruptLength) of this
    // file are sent inverted, on corruptTimes answers that carry them (-1 on all).
    std::string corruptName;
    uint64_t corruptFrom = 0;
    uint64_t corruptLength = 0;
    int corruptTimes = -1;
};

// A forward proxy that wants Basic credentials before it answers. It answers
// absolute-form requests itself ("proxied " and the target); a CONNECT gets
// its credential check, then 501, as no tunnel is built.
struct ProxyBehaviour {
    std::string user;
    std::string password;
    // Once the proxy accepts, the origin still asks for credentials (401) until given any.
    bool originWants401 = false;
    // Once the proxy accepts, an absolute-form request is answered by the
    // server's own route for its path instead of the plain text.
    bool serveRoutes = false;
};

// The local stand-in for the maker's web services: one server on 127.0.0.1
// with an ephemeral port, plain HTTP or TLS. It records every request and can
// be told to fail. Routes of later services are added with on().
//
// Built-in routes: "/" home page; "/status/<n>" that status; "/slow?ms=<n>"
// answers after n ms; "/echo" the request body back; "/gzip?text=<t>" t
// gzip-compressed with "Content-Encoding: x-gzip"; "/redirect" a 302 to "/";
// "/bytes?size=<n>" n bytes of a fixed pattern (byte ranges honoured);
// "/tarvo-trv-external/core/v3/features" the feature answer set with
// setFeatureResponse (at first one that enables nothing).
// POST "/ingest/" the analytics ingestion service (200 and {"status":"ok"};
// a Fault on "/ingest/" with times makes it answer 500 twice or 407 once);
// "/cdn/<name>" once serveCdn names a folder. Enough worker threads for 50
// connections at once.
//
// Connections are kept alive as a package host keeps them: up to
// kKeptRequests requests each, closed after kIdleSeconds without one;
// closeEachConnection(true) before start() answers one request per connection.
class ServicesServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Plain HTTP.
    ServicesServer();
    // TLS with the given PEM certificate chain and key.
    ServicesServer(const std::string& certFile, const std::string& keyFile);
    ~ServicesServer();
    ServicesServer(const ServicesServer&) = delete;
    ServicesServer& operator=(const ServicesServer&) = delete;

    static constexpr size_t kKeptRequests = 100;
    static constexpr int kIdleSeconds = 5;

    // Binds the address (127.0.0.1 unless told) on the port (0: a free one)
    // and serves on a thread of its own.
    bool start(int port = 0, const std::string& address = "127.0.0.1");
    // Before start(): close every connection after its one answer.
    void closeEachConnection(bool close) { closeEach_ = close; }
    // TCP connections accepted so far.
    size_t acceptedConnections() const { return accepted_; }
    // Called on the accepting thread with the count so far, as each connection is accepted.
    void setConnectionObserver(std::function<void(size_t)> observer);
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1" or "https://127.0.0.1".
    std::string baseUrl() const;
    // baseUrl, ":" and the port, then the path.
    std::string url(const std::string& path) const;

    // Adds a route (ECMAScript pattern over the whole path) for a method; later routes win.
    void on(const std::string& method, const std::string& pathPattern, Handler handler);
    // A fault for one exact path (without query); replaces an earlier one.
    void setFault(const std::string& path, const Fault& fault);
    void clearFaults();
    // The "feature-response" document the feature-flag route answers.
    void setFeatureResponse(const std::string& xml);
    // A "Retry-After" header with this value on the status answers of the
    // faults of one path; an empty value removes it.
    void setFaultRetryAfter(const std::string& path, const std::string& value);
    // Answer every request as a forward proxy that wants credentials.
    void actAsProxy(const ProxyBehaviour& behaviour);
    // Serve the files of folder under "/cdn/<name>" (HEAD with
    // "Content-Length" and "ETag", single byte ranges with 206).
    void serveCdn(const std::string& folder, const CdnBehaviour& behaviour = CdnBehaviour());
    void setCdnBehaviour(const CdnBehaviour& behaviour);
    // GET of this exact path (without query) answers as "/cdn/<name>" does.
    void aliasCdn(const std::string& path, const std::string& name);

    // Called with every request as it arrives, on the serving thread.
    void setObserver(std::function<void(const ReceivedRequest&)> observer);
    // Blocks until `count` requests reached the path; false after the time-out.
    bool waitForCount(const std::string& path, size_t count, int timeoutMs) const;

    std::vector<ReceivedRequest> received() const;
    size_t receivedCount(const std::string& path) const;
    void clearReceived();

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };

    void installBuiltins();
    void handle(const httplib::Request& req, httplib::Response& res);
    bool takeFault(const std::string& path, Fault& fault);
    bool pause(int ms);
    void answerAsProxy(const httplib::Request& req, httplib::Response& res);
    // The last matching route for path answers; 404 without one.
    void answerByRoute(const httplib::Request& req, const std::string& path, const std::vector<Route>& routes,
                       httplib::Response& res);
    void answerCdn(const httplib::Request& req, const std::string& name, httplib::Response& res);
    struct Pace;
    // The rate schedule of the connection that carries req.
    std::shared_ptr<Pace> paceOf(const httplib::Request& req);

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    bool closeEach_ = false;
    std::atomic<size_t> accepted_{0};
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    mutable std::condition_variable arrived_;
    std::function<void(const ReceivedRequest&)> observer_;
    std::function<void(size_t)> connectionObserver_;
    // Keyed by the client's address and port, which name one open connection.
    std::map<std::pair<std::string, int>, std::shared_ptr<Pace>> paces_;
    bool stopping_ = false;
    std::vector<Route> routes_;
    std::map<std::string, Fault> faults_;
    std::vector<ReceivedRequest> received_;
    std::unique_ptr<ProxyBehaviour> proxy_;
    std::string featureResponse_ = "<feature-response/>";
    std::map<std::string, std::string> retryAfter_;
    std::string cdnFolder_;
    std::set<std::string> cdnAliases_;
    CdnBehaviour cdn_;
    std::shared_ptr<std::atomic<int>> corruptionsLeft_ = std::make_shared<std::atomic<int>>(-1);
};

// gzip of text (for answers that claim a gzip encoding).
std::string GzipText(const std::string& text);

}  // namespace lftest

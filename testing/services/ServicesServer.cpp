#include "testing/services/ServicesServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lftest {

namespace {

int portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// Calls shut(fd) for each connected socket of the process whose local port
// is `local` and, when peer >= 0, whose peer port is `peer`: the server
// library does not hand its sockets to handlers.
void shutSockets(int local, int peer) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        int fd = std::atoi(e->d_name);
        if (fd <= 2) continue;
        sockaddr_storage mine{}, theirs{};
        socklen_t ml = sizeof mine, tl = sizeof theirs;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &ml) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &tl) != 0) continue;
        if (portOf(mine) == local && (peer < 0 || portOf(theirs) == peer)) {
            shutdown(fd, SHUT_RDWR);
            if (peer >= 0) break;
        }
    }
    closedir(dir);
}

// Shuts the connection that carries this request.
void dropConnection(const httplib::Request& req) { shutSockets(req.local_port, req.remote_port); }

// The server library's worker pool, told of each connection it is handed:
// the library enqueues one task per accepted connection.
class AcceptingPool : public httplib::TaskQueue {
public:
    AcceptingPool(size_t threads, std::function<void()> accepted) : pool_(threads), accepted_(std::move(accepted)) {}
    void enqueue(std::function<void()> fn) override {
        accepted_();
        pool_.enqueue(std::move(fn));
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    std::function<void()> accepted_;
};

}  // namespace

// When the next byte of a connection may go out at its capped rate: the
// schedule runs on from one answer to the next on the same connection.
struct ServicesServer::Pace {
    std::chrono::steady_clock::time_point due;
    std::chrono::steady_clock::time_point lastUse;
};

// A descriptor shared by the pieces of one answer, closed with the last.
struct CdnFile {
    explicit CdnFile(int f) : fd(f) {}
    ~CdnFile() {
        if (fd >= 0) close(fd);
    }
    int fd;
};

namespace {

std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

}  // namespace

std::string ReceivedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

std::string GzipText(const std::string& text) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

ServicesServer::ServicesServer() : server_(std::make_unique<httplib::Server>()) { installBuiltins(); }

ServicesServer::ServicesServer(const std::string& certFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), tls_(true) {
    installBuiltins();
}

void ServicesServer::serveCdn(const std::string& folder, const CdnBehaviour& behaviour) {
    std::lock_guard<std::mutex> lock(mutex_);
    cdnFolder_ = folder;
    cdn_ = behaviour;
    corruptionsLeft_ = std::make_shared<std::atomic<int>>(behaviour.corruptTimes);
}

void ServicesServer::setCdnBehaviour(const CdnBehaviour& behaviour) {
    std::lock_guard<std::mutex> lock(mutex_);
    cdn_ = behaviour;
    corruptionsLeft_ = std::make_shared<std::atomic<int>>(behaviour.corruptTimes);
}

void ServicesServer::aliasCdn(const std::string& path, const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cdnAliases_.insert(path);
    }
    on("GET", std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"),
       [this, name](const httplib::Request& req, httplib::Response& res) { answerCdn(req, name, res); });
}

std::shared_ptr<ServicesServer::Pace> ServicesServer::paceOf(const httplib::Request& req) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    // Connections long idle are closed by now; their ports may serve new ones.
    if (paces_.size() > 256) {
        for (auto it = paces_.begin(); it != paces_.end();) {
            it = now - it->second->lastUse > std::chrono::seconds(4 * kIdleSeconds) ? paces_.erase(it) : std::next(it);
        }
    }
    auto& pace = paces_[{req.remote_addr, req.remote_port}];
    if (!pace) pace = std::make_shared<Pace>(Pace{now, now});
    pace->lastUse = now;
    return pace;
}

void ServicesServer::answerCdn(const httplib::Request& req, const std::string& name, httplib::Response& res) {
    std::string folder;
    CdnBehaviour cdn;
    std::shared_ptr<std::atomic<int>> corruptionsLeft;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder = cdnFolder_;
        cdn = cdn_;
        corruptionsLeft = corruptionsLeft_;
    }
    struct stat st {};
    const std::string path = folder + "/" + name;
    if (folder.empty() || name.find('/') != std::string::npos || name == ".." || name == "." ||
        stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    res.set_header("ETag", cdn.etag.empty() ? "\"" + std::to_string(st.st_size) + "-" +
                                                  std::to_string(st.st_mtim.tv_sec) + "." +
                                                  std::to_string(st.st_mtim.tv_nsec) + "\""
                                            : cdn.etag);
    res.set_header("Accept-Ranges", cdn.ignoreRanges || cdn.gzip ? "none" : "bytes");
    if (!cdn.setCookie.empty()) res.set_header("Set-Cookie", cdn.setCookie);
    if (cdn.gzip) {
        res.set_header("Content-Encoding", "gzip");
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        res.set_content(GzipText(text.str()), "application/octet-stream");
        return;
    }
    auto fd = std::make_shared<CdnFile>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd->fd < 0) {
        res.status = 500;
        return;
    }
    auto sent = std::make_shared<uint64_t>(0);
    // Whether this answer may corrupt: decided once, when it first reaches the range.
    auto corrupting = std::make_shared<int>(cdn.corruptName == name && cdn.corruptLength > 0 ? -1 : 0);
    auto stalled = std::make_shared<bool>(false);
    const std::shared_ptr<Pace> pace = cdn.rateCap > 0 ? paceOf(req) : nullptr;
    // The answer's schedule starts once the connection's earlier bytes are paid for.
    auto started = std::make_shared<std::chrono::steady_clock::time_point>();
    res.set_content_provider(static_cast<size_t>(st.st_size), "application/octet-stream",
                             [this, fd, sent, stalled, started, pace, cdn, corrupting, corruptionsLeft](size_t offset, size_t length,
                                                                     httplib::DataSink& sink) {
                                 char buffer[65536];
                                 size_t n = std::min(length, sizeof buffer);
                                 if (cdn.stallAfter >= 0 && !*stalled) {
                                     const uint64_t at = static_cast<uint64_t>(cdn.stallAfter);
                                     if (*sent >= at) {
                                         *stalled = true;
                                         if (!pause(cdn.stallMs)) return false;
                                     } else {
                                         n = static_cast<size_t>(std::min<uint64_t>(n, at - *sent));
                                     }
                                 }
                                 if (pace) {
                                     if (*started == std::chrono::steady_clock::time_point()) {
                                         *started = std::max(pace->due, std::chrono::steady_clock::now());
                                     }
                                     std::this_thread::sleep_until(
                                         *started + std::chrono::microseconds(*sent * 1000000 / cdn.rateCap));
                                 }
                                 const ssize_t got = pread(fd->fd, buffer, n, static_cast<off_t>(offset));
                                 if (got <= 0) return false;
                                 const uint64_t from = std::max<uint64_t>(offset, cdn.corruptFrom);
                                 const uint64_t to = std::min<uint64_t>(offset + static_cast<uint64_t>(got),
                                                                        cdn.corruptFrom + cdn.corruptLength);
                                 if (*corrupting != 0 && from < to) {
                                     if (*corrupting < 0) {
                                         int left = corruptionsLeft->load();
                                         while (left != 0 && !corruptionsLeft->compare_exchange_weak(
                                                                 left, left > 0 ? left - 1 : left)) {
                                         }
                                         *corrupting = left != 0 ? 1 : 0;
                                     }
                                     for (uint64_t i = from; *corrupting > 0 && i < to; ++i) {
                                         buffer[i - offset] = static_cast<char>(~buffer[i - offset]);
                                     }
                                 }
                                 *sent += static_cast<uint64_t>(got);
                                 if (pace) pace->due = *started + std::chrono::microseconds(*sent * 1000000 / cdn.rateCap);
                                 return sink.write(buffer, static_cast<size_t>(got));
                             });
}

ServicesServer::~ServicesServer() { stop(); }

bool ServicesServer::start(int port, const std::string& address) {
    if (!server_->is_valid()) return false;
    // A client that goes away must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    Handler all = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_->Get(".*", all).Post(".*", all).Put(".*", all).Patch(".*", all).Delete(".*", all).Options(".*", all);
    // A proxy's CONNECT never reaches the method routes; tunnels are not
    // built, so a proxy answers it only with its credential check.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "CONNECT") return httplib::Server::HandlerResponse::Unhandled;
        handle(req, res);
        if (res.status == 200) {
            res.status = 501;
            res.set_content("tunnels are not supported", "text/plain");
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    server_->set_keep_alive_max_count(closeEach_ ? 1 : kKeptRequests);
    server_->set_keep_alive_timeout(kIdleSeconds);
    // As package hosts do on kept connections: an answer's last small packet
    // goes out without waiting for the acknowledgement of the one before.
    server_->set_tcp_nodelay(true);
    // Up to 50 downloader connections of one client and a few more at once,
    // beside the idle ones clients keep for their next requests.
    server_->new_task_queue = [this] {
        return new AcceptingPool(128, [this] {
            const size_t n = ++accepted_;
            std::function<void(size_t)> observer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                observer = connectionObserver_;
            }
            if (observer) observer(n);
        });
    };
    if (port == 0) {
        port_ = server_->bind_to_any_port(address.c_str());
    } else {
        port_ = server_->bind_to_port(address.c_str(), port) ? port : -1;
    }
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void ServicesServer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        // Kept connections would hold their worker threads until the idle time-out.
        shutSockets(port_, -1);
        thread_.join();
    }
}

std::string ServicesServer::baseUrl() const { return tls_ ? "https://127.0.0.1" : "http://127.0.0.1"; }

std::string ServicesServer::url(const std::string& path) const {
    return baseUrl() + ":" + std::to_string(port_) + path;
}

void ServicesServer::on(const std::string& method, const std::string& pathPattern, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.push_back({method, std::regex(pathPattern), std::move(handler)});
}

void ServicesServer::setFault(const std::string& path, const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[path] = fault;
}

void ServicesServer::setFaultRetryAfter(const std::string& path, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value.empty()) retryAfter_.erase(path);
    else retryAfter_[path] = value;
}

void ServicesServer::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

void ServicesServer::actAsProxy(const ProxyBehaviour& behaviour) {
    std::lock_guard<std::mutex> lock(mutex_);
    proxy_ = std::make_unique<ProxyBehaviour>(behaviour);
}

void ServicesServer::setConnectionObserver(std::function<void(size_t)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    connectionObserver_ = std::move(observer);
}

void ServicesServer::setObserver(std::function<void(const ReceivedRequest&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

bool ServicesServer::waitForCount(const std::string& path, size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (const auto& r : received_) n += r.path == path;
        return n >= count;
    });
}

std::vector<ReceivedRequest> ServicesServer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

size_t ServicesServer::receivedCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& r : received_) n += r.path == path;
    return n;
}

void ServicesServer::clearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

bool ServicesServer::takeFault(const std::string& path, Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = faults_.find(path);
    if (it == faults_.end() || it->second.times == 0) return false;
    fault = it->second;
    if (it->second.times > 0) --it->second.times;
    return true;
}

bool ServicesServer::pause(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void ServicesServer::installBuiltins() {
    on("GET", "/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>Lumenfield</body></html>", "text/html");
    });
    on("GET", "/status/([0-9]+)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::atoi(req.matches[1].str().c_str());
        res.set_header("X-Status", req.matches[1].str());
        res.set_content("status " + req.matches[1].str(), "text/plain");
        if (res.status >= 300 && res.status < 400) res.set_header("Location", "/");
    });
    on("GET", "/slow", [this](const httplib::Request& req, httplib::Response& res) {
        int ms = req.has_param("ms") ? std::atoi(req.get_param_value("ms").c_str()) : 3000;
        pause(ms);
        res.set_content("slow", "text/plain");
    });
    Handler echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "application/octet-stream");
    };
    for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) on(m, "/echo", echo);
    on("GET", "/gzip", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Content-Encoding", req.has_param("encoding") ? req.get_param_value("encoding") : "x-gzip");
        std::string body = req.has_param("raw") ? req.get_param_value("raw") : GzipText(req.get_param_value("text"));
        res.set_content(body, "application/octet-stream");
    });
    on("GET", "/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/", 302); });
    on("GET", "/cdn/([^/]+)",
       [this](const httplib::Request& req, httplib::Response& res) { answerCdn(req, req.matches[1].str(), res); });
    on("POST", "/ingest/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"status\":\"ok\"}", "application/json");
    });
    on("GET", "/bytes", [](const httplib::Request& req, httplib::Response& res) {
        size_t size = req.has_param("size") ? std::strtoul(req.get_param_value("size").c_str(), nullptr, 10) : 1024;
        res.set_content(pattern(size), "application/octet-stream");
    });
    on("GET", "/tarvo-trv-external/core/v3/features", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        res.set_content(featureResponse_, "application/xml");
    });
}

void ServicesServer::setFeatureResponse(const std::string& xml) {
    std::lock_guard<std::mutex> lock(mutex_);
    featureResponse_ = xml;
}

void ServicesServer::answerAsProxy(const httplib::Request& req, httplib::Response& res) {
    ProxyBehaviour proxy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        proxy = *proxy_;
    }
    std::string expected = httplib::make_basic_authentication_header(proxy.user, proxy.password, true).second;
    if (req.get_header_value("Proxy-Authorization") != expected) {
        res.status = 407;
        res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
        res.set_content("proxy authentication required", "text/plain");
        return;
    }
    if (proxy.originWants401 && !req.has_header("Authorization")) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"origin\"");
        res.set_content("origin authentication required", "text/plain");
        return;
    }
    if (proxy.serveRoutes) {
        // "http://host:port/path?query": the route is chosen by the path.
        std::string path = req.path;
        const size_t scheme = path.find("://");
        if (scheme != std::string::npos) {
            const size_t slash = path.find('/', scheme + 3);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        std::vector<Route> routes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            routes = routes_;
        }
        answerByRoute(req, path, routes, res);
        return;
    }
    res.set_content("proxied " + req.target, "text/plain");
}

void ServicesServer::answerByRoute(const httplib::Request& req, const std::string& path,
                                   const std::vector<Route>& routes, httplib::Response& res) {
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        httplib::Request copy = req;
        const bool methodMatches = it->method == req.method || (req.method == "HEAD" && it->method == "GET");
        if (methodMatches && std::regex_match(path, copy.matches, it->pattern)) {
            it->handler(copy, res);
            return;
        }
    }
    res.status = 404;
    res.set_content("not found", "text/plain");
}

void ServicesServer::handle(const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    size_t q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.version = req.version;
    r.headers = req.headers;
    r.body = req.body;
    bool proxying;
    std::vector<Route> routes;
    bool cdnIgnoresRanges;
    bool cdnPath;
    std::function<void(const ReceivedRequest&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(r);
        proxying = proxy_ != nullptr;
        routes = routes_;
        cdnIgnoresRanges = cdn_.ignoreRanges || cdn_.gzip;
        cdnPath = req.path.compare(0, 5, "/cdn/") == 0 || cdnAliases_.count(req.path) != 0;
        observer = observer_;
    }
    arrived_.notify_all();
    if (observer) observer(r);
    // The server library cuts ranges itself after the handler; a CDN that
    // ignores them never lets it see any.
    if (cdnIgnoresRanges && cdnPath) const_cast<httplib::Request&>(req).ranges.clear();

    Fault fault;
    bool faulty = takeFault(req.path, fault);
    if (faulty && fault.delayMs > 0 && !pause(fault.delayMs)) return;
    if (faulty && fault.drop) {
        dropConnection(req);
        return;
    }
    if (faulty && fault.status != 0) {
        res.status = fault.status;
        std::string retryAfter;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = retryAfter_.find(req.path);
            if (it != retryAfter_.end()) retryAfter = it->second;
        }
        if (!retryAfter.empty()) res.set_header("Retry-After", retryAfter);
        res.set_content("fault " + std::to_string(fault.status), "text/plain");
    } else if (proxying) {
        answerAsProxy(req, res);
    } else {
        answerByRoute(req, req.path, routes, res);
    }
    if (faulty && fault.truncateAt >= 0) {
        auto body = std::make_shared<std::string>(res.body);
        size_t cut = std::min(static_cast<size_t>(fault.truncateAt), body->size());
        std::string type = res.get_header_value("Content-Type");
        res.body.clear();
        res.set_content_provider(body->size(), type.empty() ? "application/octet-stream" : type,
                                 [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset < cut) sink.write(body->data() + offset, cut - offset);
                                     return offset < cut;
                                 });
    }
}

}  // namespace lftest

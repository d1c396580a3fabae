/*
 * Carries out the HTTP requests of a download through libcurl's multi interface, on the calling
 * thread. sendRequest prepares a transfer and pump drives it, while the callbacks collect the
 * header lines in answer_ and put body bytes into the caller's buffer or, when that is full, into
 * spill_. read then judges the answer before it hands bytes on, so a request has to be opened with
 * one of the init...Download methods first. Failures end up in currentError_, translated from curl
 * results or HTTP statuses. Cookies sit in a process-wide jar, and a cancel from another thread
 * waits for running calls before it frees the transfer.
 */
#include "download/engine/HttpCommunicator.h"

#include <strings.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

#include "download/engine/DLEErrorHandler.h"
#include "download/engine/DLEGlobalSessionsContainer.h"
#include "download/engine/DLEPreference.h"
#include "download/engine/DLETimings.h"
#include "download/engine/dleLogger.h"
#include "platform/PlatformSettings.h"
#include "utils/NativeCriticalSection.h"

namespace {

// A soft limit: onBody tests it before appending, so the spill can exceed it by the size of one
// callback's data.
constexpr size_t kSpillCap = 1u << 20;
// A plain read hands over at most one writer's piece, as a stream read
// brings what has arrived rather than everything the buffer could hold.
constexpr uint64_t kReadCap = 0x40000;
// A HEAD (size, ETag, probe re-send) gets this many one-second rounds.
constexpr int kHeadRounds = 60;

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The process's cookie store: one handle with the cookie engine on, attached
// to a share handle; requests import what their answers set and read from it
// what they send.
class CookieJar {
public:
    static CookieJar& get() {
        static CookieJar jar;
        return jar;
    }

    void importFrom(CURL* easy) {
        curl_slist* list = nullptr;
        // With no cookies the list is null and there is nothing to free. Otherwise the list
        // belongs to this function, and its lines can be fed to the jar as they are because
        // CURLOPT_COOKIELIST takes the format that CURLINFO_COOKIELIST gives.
        if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK || !list) return;
        std::lock_guard<std::mutex> hold(mutex_);
        for (curl_slist* p = list; p; p = p->next) curl_easy_setopt(jar_, CURLOPT_COOKIELIST, p->data);
        curl_slist_free_all(list);
    }

    // "name=value;" for each cookie that the address may carry.
    std::string cookiesFor(const std::string& host, const std::string& path, bool secure) {
        std::lock_guard<std::mutex> hold(mutex_);
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(jar_, CURLINFO_COOKIELIST, &list) != CURLE_OK) return "";
        std::string out;
        const time_t now = std::time(nullptr);
        for (curl_slist* p = list; p; p = p->next) {
            std::vector<std::string> f;
            std::stringstream in(p->data);
            std::string item;
            while (std::getline(in, item, '\t')) f.push_back(item);
            // Each line is in the Netscape cookie file format: domain, subdomain flag, path,
            // secure flag, expiry, name and value, separated by tabs. The indexes below rely on
            // all seven being there.
            if (f.size() < 7) continue;
            std::string domain = f[0];
            // libcurl marks HttpOnly cookies by putting this ten-character prefix before the
            // domain. Without removing it such a cookie would match no host.
            if (domain.compare(0, 10, "#HttpOnly_") == 0) domain = domain.substr(10);
            if (!domain.empty() && domain[0] == '.') domain = domain.substr(1);
            const bool tail = f[1] == "TRUE";
            // A subdomain matches only at a dot. For "cdn.example.com" and "example.com" the
            // character at 15 - 11 - 1 = 3 is the dot, so it matches; in "badexample.com" position
            // 2 holds 'd', so it doesn't.
            const bool hostOk = strcasecmp(host.c_str(), domain.c_str()) == 0 ||
                                (tail && host.size() > domain.size() &&
                                 strcasecmp(host.c_str() + host.size() - domain.size(), domain.c_str()) == 0 &&
                                 host[host.size() - domain.size() - 1] == '.');
            if (!hostOk || path.compare(0, f[2].size(), f[2]) != 0) continue;
            if (f[3] == "TRUE" && !secure) continue;
            // An expiry of 0 marks a session cookie, which has no end date and so must not be
            // dropped as expired.
            const long long expiry = std::atoll(f[4].c_str());
            if (expiry != 0 && expiry < now) continue;
            out += f[5] + "=" + f[6] + ";";
        }
        curl_slist_free_all(list);
        return out;
    }

private:
    CookieJar() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        jar_ = curl_easy_init();
        curl_easy_setopt(jar_, CURLOPT_SHARE, share_);
        curl_easy_setopt(jar_, CURLOPT_COOKIEFILE, "");
    }
    static void lock(CURL*, curl_lock_data, curl_lock_access, void* self) {
        static_cast<CookieJar*>(self)->shareMutex_.lock();
    }
    static void unlock(CURL*, curl_lock_data, void* self) { static_cast<CookieJar*>(self)->shareMutex_.unlock(); }

    std::mutex mutex_;
    // Separate from mutex_ because libcurl calls lock and unlock from inside calls made while
    // mutex_ is held; a single non-recursive mutex for both would deadlock.
    std::mutex shareMutex_;
    CURLSH* share_ = nullptr;
    CURL* jar_ = nullptr;
};

AMBRELUtils::NativeCriticalSection& ntlmSection() {
    static AMBRELUtils::NativeCriticalSection section(HttpCommunicator::kNTLMSection);
    return section;
}

bool unreservedInUrl(unsigned char c) {
    // Blanks, control characters and bytes above 0x7e get escaped. '%' is in the list below as
    // well, so a percent sign left over after decoding is escaped again.
    if (c < 0x21 || c > 0x7e) return false;
    return std::strchr("\"%<>\\^`{|}#", c) == nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes replaced, then what an address may not hold escaped again.
std::string normalisePath(const std::string& path) {
    std::string plain;
    for (size_t i = 0; i < path.size(); ++i) {
        // Decoding first keeps an already escaped path from being escaped twice: "a%20b" becomes
        // "a b" and then "a%20b" again, not "a%2520b". A '%' without two hex digits after it is
        // taken literally, so "100%" ends as "100%25".
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
            plain += static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        } else {
            plain += path[i];
        }
    }
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: with a signed char, bytes above 0x7f would give a negative index
    // into hex.
    for (unsigned char c : plain) {
        if (unreservedInUrl(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Keeps the reading flag up for a call that touches the transfer, so that a
// cancel from another thread waits for it before releasing the handles.
class ReadingScope {
public:
    // Counts instead of setting a flag, so that of two overlapping scopes the first to end doesn't
    // hide the other.
    explicit ReadingScope(std::atomic<int>& flag) : flag_(flag) { ++flag_; }
    ~ReadingScope() { --flag_; }

private:
    std::atomic<int>& flag_;
};

// Idle handles kept per session: more than any thread count asks for.
constexpr size_t kIdleTransfers = 64;

}  // namespace

DLEConnectionCache::DLEConnectionCache() {
    // Called for its side effect: building the jar runs curl_global_init, which has to happen
    // before handles are made here.
    CookieJar::get();
    share_ = curl_share_init();
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    // Only name lookups and TLS sessions are shared. Open connections stay inside each multi
    // handle, which is why take and giveBack recycle those handles instead of making new ones per
    // communicator.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

DLEConnectionCache::~DLEConnectionCache() {
    close();
    if (share_) curl_share_cleanup(share_);
}

void DLEConnectionCache::lock(CURL*, curl_lock_data, curl_lock_access, void* self) {
    static_cast<DLEConnectionCache*>(self)->shareMutex_.lock();
}

void DLEConnectionCache::unlock(CURL*, curl_lock_data, void* self) {
    static_cast<DLEConnectionCache*>(self)->shareMutex_.unlock();
}

CURLM* DLEConnectionCache::take() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!idle_.empty()) {
            // Takes the handle returned last, whose connections are the likeliest to be still
            // open.
            CURLM* multi = idle_.back();
            idle_.pop_back();
            return multi;
        }
    }
    return curl_multi_init();
}

void DLEConnectionCache::giveBack(CURLM* multi) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A handle that comes back after close() is released at once instead of being stored where
        // nobody would collect it. The cleanup runs outside the lock, since closing connections
        // can take time.
        if (!closed_ && idle_.size() < kIdleTransfers) {
            idle_.push_back(multi);
            return;
        }
    }
    curl_multi_cleanup(multi);
}

void DLEConnectionCache::close() {
    std::vector<CURLM*> idle;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Set under the same lock as the swap, so no giveBack can slip a handle into the list
        // after it was emptied.
        closed_ = true;
        idle.swap(idle_);
    }
    for (CURLM* multi : idle) curl_multi_cleanup(multi);
}

HttpCommunicator::HttpCommunicator(DLEGlobalSessionsContainer* container, DLEPreference* preference)
    : container_(container), preference_(preference) {
    CookieJar::get();
    if (container_) connections_ = container_->connectionCache();
    multi_ = connections_ ? connections_->take() : curl_multi_init();
}

HttpCommunicator::~HttpCommunicator() {
    // The easy handle has to leave the multi handle before that goes back to the cache, or the
    // next taker would inherit a foreign transfer.
    closeStream();
    if (!multi_) return;
    if (connections_) {
        connections_->giveBack(multi_);
    } else {
        curl_multi_cleanup(multi_);
    }
}

bool HttpCommunicator::init(DLEGlobalSessionsContainer* container, DLEPreference* preference) {
    // Repeated calls change nothing while the communicator is initialized. After a cancel, which
    // clears initialized_, this is what makes the object usable again.
    if (initialized_) return true;
    // A cancel that gave up waiting for a reader leaves its handles open; they are released here
    // before new work starts.
    closeStream();
    container_ = container;
    preference_ = preference;
    cancelled_ = false;
    initialized_ = true;
    return true;
}

std::string HttpCommunicator::getUrlNativeString(const std::string& host, const std::string& path,
                                                 bool addPort) const {
    const bool https = preference_ && preference_->secure;
    std::string url = https ? "https://" : "http://";
    url += host.empty() && preference_ ? preference_->host : host;
    const uint32_t port = preference_ ? preference_->port : 80;
    if (addPort && !((!https && port == 80) || (https && port == 443))) url += ":" + std::to_string(port);
    std::string p = path.empty() && preference_ ? preference_->path : path;
    if (!preference_ || !preference_->prefs.skipUrlEscaping) p = normalisePath(p);
    // The slash is added here, so paths are expected without a leading one; getCookies builds its
    // path the same way.
    return url + "/" + p;
}

std::string HttpCommunicator::getCookies() const {
    const bool https = preference_ && preference_->secure;
    std::string path = "/" + (preference_ ? preference_->path : std::string());
    return CookieJar::get().cookiesFor(preference_ ? preference_->host : "", path, https);
}

HTTPHeader HttpCommunicator::getRangeHeader(uint64_t first, uint64_t last) {
    // Both ends are inclusive: 0 and 499 ask for 500 bytes.
    return HTTPHeader("Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last));
}

InternalErrorPacket HttpCommunicator::getCurrentError() { return currentError_; }

void HttpCommunicator::closeStream() {
    if (easy_) {
        // The order matters: the transfer leaves the multi handle before it is destroyed, and the
        // header list is freed last because libcurl reads it in place during the transfer. answer_
        // and currentError_ are kept, so that the status and the failure can still be read after
        // closing.
        curl_multi_remove_handle(multi_, easy_);
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    if (headerList_) {
        curl_slist_free_all(headerList_);
        headerList_ = nullptr;
    }
    spill_.clear();
    spillOffset_ = 0;
    done_ = false;
    paused_ = false;
    overrun_ = false;
    result_ = CURLE_OK;
    bodyBytes_ = 0;
}

size_t HttpCommunicator::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* me = static_cast<HttpCommunicator*>(self);
    // libcurl calls this once per line, for each answer in a redirect chain, and addLine starts
    // afresh at each status line.
    me->answer_.addLine(std::string(data, size * count));
    return size * count;
}

size_t HttpCommunicator::onBody(char* data, size_t size, size_t count, void* self) {
    auto* me = static_cast<HttpCommunicator*>(self);
    const size_t n = size * count;
    if (me->spill_.size() - me->spillOffset_ >= kSpillCap) {
        // libcurl keeps the refused chunk and delivers it again once read resumes the transfer, so
        // it must not be counted or copied here.
        me->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // A ranged answer that runs past its range is not the bytes we asked for.
    const uint32_t status = me->answer_.status();
    // Limited to 2xx, as an error page or a challenge may have another length. With a range of 500
    // bytes and 400 received, a chunk of 200 makes 600 and is refused. Returning 0 aborts the
    // transfer, and overrun_ tells failWithCurl the real cause.
    if (me->ranged_ && me->checkRange_ && status >= 200 && status < 300 && me->bodyBytes_ + n > me->expectedBody_) {
        me->overrun_ = true;
        return 0;
    }
    me->bodyBytes_ += n;
    size_t fit = 0;
    // Bytes go straight to the caller only when the spill has been used up; otherwise they would
    // overtake older ones. With room for one byte and a chunk of two, one is copied here and the
    // other goes to the spill.
    if (me->target_ && me->spillOffset_ == me->spill_.size()) {
        fit = static_cast<size_t>(std::min<uint64_t>(n, me->targetRoom_ - me->targetFilled_));
        std::memcpy(me->target_ + me->targetFilled_, data, fit);
        me->targetFilled_ += fit;
    }
    if (fit < n) {
        // Drops what was already read before appending, so the vector doesn't keep growing with
        // used bytes.
        if (me->spillOffset_ == me->spill_.size()) {
            me->spill_.clear();
            me->spillOffset_ = 0;
        }
        me->spill_.insert(me->spill_.end(), data + fit, data + n);
    }
    return n;
}

int HttpCommunicator::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes libcurl abort the transfer, so a cancel also takes effect inside
    // curl_multi_perform.
    return static_cast<HttpCommunicator*>(self)->cancelled_ ? 1 : 0;
}

bool HttpCommunicator::sendRequest(const std::string& url, const char* method, bool sendCookies, bool autoRedirect,
                                   const std::vector<HTTPHeader>& headers) {
    closeStream();
    answer_.reset();
    // Remembered so that checkForAuthFailAndResendRequest can send the same request again after a
    // proxy challenge.
    requestUrl_ = url;
    requestMethod_ = method;
    requestHeaders_ = headers;
    requestCookies_ = sendCookies;
    requestRedirect_ = autoRedirect;

    easy_ = curl_easy_init();
    if (!easy_) {
        setCurrentError(ERROR_HTTP_UNKNOWN, CURLE_OUT_OF_MEMORY, "An unknown error has occured.");
        return false;
    }
    CURL* h = easy_;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (connections_ && connections_->share()) curl_easy_setopt(h, CURLOPT_SHARE, connections_->share());
    if (std::strcmp(method, "HEAD") == 0) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // An https download never goes on over plain http.
    const bool secureRequest = url.compare(0, 8, "https://") == 0;
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secureRequest ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, autoRedirect ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 16L);
    // Keeps libcurl from using signals for its timeouts, which doesn't work well with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Limits connecting only. No limit is set for the whole transfer, since a large file may need
    // long; how long a single call waits is decided by the rounds given to pump.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);
    // Answers that a redirect sets are carried within the transfer; the
    // transfer's own store is then copied into the process's.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string& extraCA = platform::PlatformSettings::get().caBundle();
    if (!extraCA.empty()) {
        // CURLOPT_CAINFO takes the place of the default bundle, so the certificate directory is
        // named beside it to keep the certificates there accepted.
        curl_easy_setopt(h, CURLOPT_CAINFO, extraCA.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    if (ProxyManager* proxies = container_ ? container_->getProxyManager() : nullptr) {
        const platform::SystemProxy settings = proxies->gProxyDict();
        // Chosen from the download's own scheme and set once for the transfer, so redirects
        // followed inside it use the same proxy setting.
        const platform::ProxySetting& proxy = preference_ && preference_->secure ? settings.https : settings.http;
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.enabled ? proxy.url.c_str() : "");
        curl_easy_setopt(h, CURLOPT_NOPROXY, settings.noProxy.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
    // True only while checkAuthFailAndRetry repeats a request; the first attempt goes out without
    // the proxy account.
    if (withCredentials_) applyProxyCredentials(h, challengeScheme_ == "NTLM");

    if (sendCookies) {
        const std::string cookies = getCookies();
        if (!cookies.empty()) headerList_ = curl_slist_append(headerList_, ("Cookie: " + cookies).c_str());
    }
    // A caller's own User-Agent header replaces the engine's: one per request.
    bool ownAgent = false;
    for (const HTTPHeader& header : headers) ownAgent = ownAgent || strcasecmp(header.headerName().c_str(), "User-Agent") == 0;
    if (!ownAgent) {
        const std::string agent = preference_ ? preference_->userAgent : "Lumenfield";
        headerList_ = curl_slist_append(headerList_, ("User-Agent: " + agent).c_str());
    }
    // No automatic decompression: the session inflates a gzip body itself.
    for (const HTTPHeader& header : headers) {
        if (header.headerName().empty()) continue;
        // libcurl sends a header with no value only when it is written as "Name;". "Name:" would
        // instead remove a header that libcurl adds itself.
        const std::string line = header.headerValue().empty() ? header.headerName() + ";"
                                                              : header.headerName() + ": " + header.headerValue();
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList_);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    // This only queues the transfer. Nothing is received until pump runs, which lets callers set
    // ranged_ and expectedBody_ after sendRequest returns.
    if (curl_multi_add_handle(multi_, h) != CURLM_OK) {
        setCurrentError(ERROR_HTTP_UNKNOWN, 0, "An unknown error has occured.");
        closeStream();
        return false;
    }
    return true;
}

void HttpCommunicator::applyProxyCredentials(CURL* easy, bool ntlm) {
    const std::string& text = preference_->prefs.proxyUserName;
    std::string domain, user = text;
    const size_t slash = text.find('\\');
    if (slash != std::string::npos) {
        domain = text.substr(0, slash);
        user = text.substr(slash + 1);
    }
    // Only NTLM carries an account domain; libcurl takes it as "domain\user".
    const std::string name = ntlm && !domain.empty() ? domain + "\\" + user : user;
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, name.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, preference_->prefs.proxyPassword.c_str());
}

// Returns false only on a cancel. True can mean finished, failed, first body bytes in the target,
// or simply out of rounds, so callers have to look at done_, result_ and targetFilled_ themselves.
bool HttpCommunicator::pump(bool wantBody, int rounds) {
    for (int round = 0;; ++round) {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
                done_ = true;
                result_ = msg->data.result;
            }
        }
        if (cancelled_) return false;
        if (done_ || (wantBody && targetFilled_ > 0)) return true;
        if (round >= rounds) return true;
        // Waits up to one second, but returns earlier on network activity or when
        // cancelCurrentDownload wakes it. A number of rounds is therefore an upper limit in
        // seconds, not a fixed duration.
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

bool HttpCommunicator::runHeadToEnd() {
    // A HEAD has no buffer to fill; without this, stray body bytes could be written through a
    // pointer left from before.
    target_ = nullptr;
    pump(false, kHeadRounds);
    if (cancelled_) return false;
    if (!done_) {
        // Running out of rounds is reported as code 60, the same timeout that
        // CURLE_OPERATION_TIMEDOUT is mapped to.
        handleErrorDomainPosixError(60);
        return false;
    }
    if (result_ != CURLE_OK) {
        failWithCurl(result_);
        return false;
    }
    return true;
}

void HttpCommunicator::failWithCurl(CURLcode result) {
    // Checked first because libcurl knows only that the write callback refused data and would
    // report a plain write error.
    if (overrun_) {
        setCurrentError(ERROR_HTTP_INTERMITTENT, -1, "Could not parse the request/response.");
        DLE_ERROR("the server sent more than the range asked for");
        return;
    }
    // Only adds a log line. The failure itself goes on through streamErrorOf as -3 and ends as
    // ERROR_HTTP_NOT_FOUND.
    if (result == CURLE_UNSUPPORTED_PROTOCOL && requestUrl_.compare(0, 8, "https://") == 0 &&
        strncasecmp(answer_.header("Location").c_str(), "http:", 5) == 0) {
        DLE_ERROR("a redirect of an https download to plain http was refused");
    }
    int domain = 0;
    long code = 0;
    streamErrorOf(result, domain, code);
    DLE_INFO("downloadRemainingData: StreamError %d, bytesRead %ld, myErr.error %d, myErr.domain %ld", 1, 0L,
             static_cast<int>(code), static_cast<long>(domain));
    handleError(domain, code);
    if (currentError_.message.empty()) currentError_.message = curl_easy_strerror(result);
}

// Translates a curl result into the pair of domain and code that handleError dispatches on. For
// example, CURLE_COULDNT_CONNECT becomes POSIX 61 and then ERROR_HTTP_CONNECTION_ERR, while
// CURLE_PARTIAL_FILE becomes HTTP -4, a dropped connection.
void HttpCommunicator::streamErrorOf(CURLcode result, int& domain, long& code) {
    domain = kDomainHttp;
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: domain = kDomainNetDB; code = 8; break;
        case CURLE_COULDNT_CONNECT: domain = kDomainPosix; code = 61; break;
        case CURLE_OPERATION_TIMEDOUT: domain = kDomainPosix; code = 60; break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: code = -4; break;
        case CURLE_TOO_MANY_REDIRECTS: code = -2; break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: code = -3; break;
        case CURLE_WEIRD_SERVER_REPLY: code = -1; break;
        case CURLE_LOGIN_DENIED:
        case CURLE_AUTH_ERROR: code = -1000; break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED: domain = kDomainSSL; code = result; break;
        // Stays in the HTTP domain with the curl number as its code. Those numbers are positive
        // and the cases of handleHttpError are negative, so they can't be confused and end as
        // ERROR_HTTP_UNKNOWN.
        default: code = result; break;
    }
}

void HttpCommunicator::setCurrentError(InternalErrorTypes type, int64_t code, const std::string& message) {
    currentError_.type = type;
    currentError_.code = code;
    currentError_.message = message;
    currentError_.retryAfterSeconds = 0;
    // Only a backoff error looks at Retry-After. responseHeaders_ must already hold the current
    // answer, which is why parseHeadersAndSaveCookies stores the headers before it checks the
    // status.
    if (type != ERROR_HTTP_BACKOFF) return;
    auto it = responseHeaders_.find("Retry-After");
    uint64_t wait = 0;
    // Only the form in seconds is understood; a date doesn't parse and leaves the wait at 0. With
    // a cap of 60, "30" stays a backoff of 30 seconds, while "120" turns the error into a fatal
    // one.
    if (it != responseHeaders_.end() && HttpAnswer::parseDecimal(it->second, wait)) {
        const uint64_t cap = preference_ ? preference_->maxRetryAfterSeconds : 60;
        currentError_.retryAfterSeconds = wait;
        if (wait > cap) {
            DLE_ERROR("Value in Retry-After Header (%d) is greater than the Maximum Retryable value (%d). Treating it "
                      "as a Fatal error.",
                      static_cast<int>(wait), static_cast<int>(cap));
            currentError_.type = ERROR_HTTP_FATAL;
            currentError_.message = "Value in Retry-After Header (" + std::to_string(wait) +
                                    ") is greater than the Maximum Retryable value (" + std::to_string(cap) +
                                    "). Treating it as a Fatal error.";
        }
    }
}

void HttpCommunicator::handleError(int domain, long code) {
    switch (domain) {
        case kDomainHttp: handleHttpError(static_cast<int>(code)); break;
        case kDomainPosix: handleErrorDomainPosixError(code); break;
        case kDomainNetDB: handleNetDBError(code); break;
        case kDomainSSL:
            DLE_ERROR("CFReadStreamGetError returned kCFStreamErrorDomainSSL (%d, %ld)\n", domain, code);
            setCurrentError(ERROR_HTTP_FATAL, code, curl_easy_strerror(static_cast<CURLcode>(code)));
            break;
        default:
            DLE_ERROR("CFReadStreamGetError returned (%d, %ld)\n", domain, code);
            setCurrentError(ERROR_HTTP_FATAL, code, std::strerror(errno));
            break;
    }
}

void HttpCommunicator::handleHttpError(int code) {
    switch (code) {
        case -4:
            setCurrentError(ERROR_HTTP_CONNECTION_ERR, code, "Connection Dropped");
            DLE_ERROR("Http connection dropped (-4 ISSUE encountered)");
            // Pauses on the calling thread, so that a retry doesn't follow at once. When reached
            // from read, reading_ is still raised, and a cancel waits for this sleep as well.
            sleepMs(dleTimings().droppedConnectionSleepMs);
            return;
        case -3: setCurrentError(ERROR_HTTP_NOT_FOUND, code, "Could not retreive url for request/response."); break;
        case -2: setCurrentError(ERROR_HTTP_REDIRECT_LOOP, code, "A loop was detected during redirection."); break;
        case -1: setCurrentError(ERROR_HTTP_INTERMITTENT, code, "Could not parse the request/response."); break;
        case -1000:
            setCurrentError(ERROR_HTTP_AUTHENTICATION, code,
                            "The type of authentication to be applied to a request is not supported.");
            break;
        case -1001:
            setCurrentError(ERROR_HTTP_AUTHENTICATION, code,
                            "The username was in a format not suitable for applying to the request.");
            break;
        case -1002:
            setCurrentError(ERROR_HTTP_AUTHENTICATION, code,
                            "The password was in a format not suitable for applying to the request.");
            break;
        case -2094:
            setCurrentError(ERROR_HTTP_SERVER_UNREACHABLE, code, "http 2094 error (http proxy may be set)");
            DLE_ERROR("Http -2094 encoutered: mapping it to server not reachable (this may be due to http proxy set "
                      "by user)");
            return;
        default: setCurrentError(ERROR_HTTP_UNKNOWN, code, "An unknown error has occured."); break;
    }
    DLE_ERROR("Http error has occured - %ld", static_cast<long>(code));
}

void HttpCommunicator::handleErrorDomainPosixError(long code) {
    const std::string text = std::strerror(static_cast<int>(code));
    if (code == 52 || code == 61) {
        DLE_ERROR("handleErrorDomainPosixError error has occured - %ld ERROR_HTTP_CONNECTION_ERR", code);
        setCurrentError(ERROR_HTTP_CONNECTION_ERR, code, text);
    } else if (code == 60) {
        DLE_ERROR("handleErrorDomainPosixError error has occured - %ld HTTP Request Timeout", code);
        setCurrentError(ERROR_HTTP_TIMEOUT, code, text);
    } else {
        DLE_ERROR("handleErrorDomainPosixError error has occured - %ld ERROR_HTTP_SERVER_UNREACHABLE", code);
        setCurrentError(ERROR_HTTP_SERVER_UNREACHABLE, code, text);
    }
}

void HttpCommunicator::handleNetDBError(long code) {
    DLE_ERROR("NetDBError error has occured - %ld", code);
    if (code == 8) setCurrentError(ERROR_HTTP_SERVER_UNREACHABLE, code, "Network unavailable.");
    else setCurrentError(ERROR_HTTP_FATAL, code, "An unknown error has occured.");
}

bool HttpCommunicator::checkForHttpResponseErrors(uint32_t status) {
    const bool noRetry = preference_ && preference_->noRetryOnHttpErrors;
    const bool single = preference_ && preference_->isSingleStreamFileDownload;
    InternalErrorTypes type = ERROR_NONE;
    // These statuses are not errors. A redirect that wasn't followed, such as 302, is missing from
    // the list and ends as fatal in the default case.
    if (status == 100 || (status >= 200 && status <= 206) || status == 304 || status == 412) return false;
    switch (status) {
        case 401: type = ERROR_HTTP_AUTHENTICATION; break;
        case 404: type = ERROR_HTTP_NOT_FOUND; break;
        case 407: type = ERROR_HTTP_PROXY_AUTHENTICATION; break;
        // noRetryOnHttpErrors wins over the rest. Otherwise a single-stream download backs off, so
        // Retry-After is taken into account, and a download in ranges gets the specific error
        // type.
        case 408: type = noRetry ? ERROR_HTTP_FATAL : single ? ERROR_HTTP_BACKOFF : ERROR_HTTP_TIMEOUT; break;
        case 503:
        case 504: type = noRetry ? ERROR_HTTP_FATAL : single ? ERROR_HTTP_BACKOFF : ERROR_HTTP_SERVICE_UNAVAILABLE; break;
        // The only case in which too many requests can be retried is a single stream with retries
        // allowed; everything else fails for good.
        case 429: type = single && !noRetry ? ERROR_HTTP_BACKOFF : ERROR_HTTP_FATAL; break;
        default:
            DLE_ERROR("Http error has occured - %d", static_cast<int>(status));
            type = ERROR_HTTP_FATAL;
            break;
    }
    // May still turn a backoff into a fatal error when the server asks for too long a wait.
    setCurrentError(type, status, "");
    DLE_ERROR("The error has come and the http error code is - %d", static_cast<int>(status));
    return true;
}

bool HttpCommunicator::parseHeadersAndSaveCookies() {
    if (!easy_) {
        DLE_ERROR("parseHeadersAndSaveCookies : no valid stream available");
        return false;
    }
    if (answer_.status() == 0) {
        // Without a status line there is no answer to judge. If curl itself saw no error, it is
        // reported as an unparsable reply, which ends as ERROR_HTTP_INTERMITTENT.
        failWithCurl(result_ != CURLE_OK ? result_ : CURLE_WEIRD_SERVER_REPLY);
        return false;
    }
    // Copied because the next sendRequest resets answer_, while getResponseHeader has to go on
    // working.
    responseHeaders_ = answer_.headers();
    haveResponseHeaders_ = true;
    lastStatus_ = answer_.status();
    // Done before the status check, so cookies set by an error answer are kept too.
    CookieJar::get().importFrom(easy_);
    if (checkForHttpResponseErrors(lastStatus_)) return false;
    if (responseHeaders_.empty()) {
        DLE_ERROR("parseHeadersAndSaveCookies : No headers found!");
        return false;
    }
    // A ranged request must be answered with that range, or the bytes would
    // land in the wrong place of the file.
    if (ranged_ && checkRange_) {
        uint64_t first = 0, last = 0;
        auto it = responseHeaders_.find("Content-Range");
        // For bytes 1000 to 1499 expectedBody_ is 500, and "bytes 1000-1499/9000" fits since 1499
        // + 1 - 1000 = 500. A 200 with the whole file, or a 206 that starts elsewhere, is turned
        // down.
        if (lastStatus_ != 206 || it == responseHeaders_.end() ||
            !HttpAnswer::parseContentRange(it->second, first, last) || first != firstByte_ ||
            last + 1 - first != expectedBody_) {
            DLE_ERROR("the answer to the range starting at %llu is not that range (status %d)",
                      static_cast<unsigned long long>(firstByte_), static_cast<int>(lastStatus_));
            setCurrentError(ERROR_HTTP_INTERMITTENT, -1, "Could not parse the request/response.");
            return false;
        }
    }
    return true;
}

bool HttpCommunicator::isAuthorizationFailure(std::string& scheme) {
    // With no answer yet, proxyChallenge_ keeps its value, as nothing new is known about the
    // proxy.
    if (answer_.status() == 0) return false;
    if (answer_.status() != 407) {
        proxyChallenge_ = false;
        return false;
    }
    proxyChallenge_ = true;
    long offered = 0;
    if (easy_ && curl_easy_getinfo(easy_, CURLINFO_PROXYAUTH_AVAIL, &offered) == CURLE_OK && (offered & CURLAUTH_NTLM)) {
        scheme = "NTLM";
    }
    return true;
}

HttpCommunicator::AUTHFAIL HttpCommunicator::checkForAuthFailAndResendRequest() {
    if (!proxyChallenge_) return AUTHFAIL_NONE;
    if (preference_->secure && preference_->quintorDownload()) {
        DLE_INFO("Switching QuintorDownload to Off as we are downloading over HTTPS and proxy is available");
        // Changes the preference object itself, so the effect outlasts this request.
        preference_->switchQuintorDownloadOff();
    }
    withCredentials_ = true;
    // The challenge's own body is not the file.
    targetFilled_ = 0;
    // Copies are needed because sendRequest takes its arguments by reference and assigns these
    // same members while it still reads them.
    const std::string url = requestUrl_, method = requestMethod_;
    const std::vector<HTTPHeader> headers = requestHeaders_;
    if (!sendRequest(url, method.c_str(), requestCookies_, requestRedirect_, headers)) return AUTHFAIL_ERROR;
    return AUTHFAIL_RESENT;
}

// False means that repeating the request failed. If the proxy still answers 407 after two attempts
// the result is true, and parseHeadersAndSaveCookies then reports ERROR_HTTP_PROXY_AUTHENTICATION.
bool HttpCommunicator::checkAuthFailAndRetry() {
    std::string scheme;
    if (!isAuthorizationFailure(scheme)) return true;
    challengeScheme_ = scheme;
    // Fixed from the first challenge, because scheme may be rewritten inside the loop and leave()
    // must match enter(). For the same reason the loop exits by break and never by return.
    const bool ntlm = scheme == "NTLM";
    if (ntlm) {
        ntlmSection().enter();
        DLE_INFO("Inside checkAuthFailAndRetry: NTLM detected, acquired critical section");
    }
    bool ok = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const AUTHFAIL result = checkForAuthFailAndResendRequest();
        if (result == AUTHFAIL_NONE) break;
        if (result == AUTHFAIL_ERROR) {
            DLE_ERROR("Inside checkAuthFailAndRetry: AuthError");
            ok = false;
            break;
        }
        if (!easy_) {
            DLE_ERROR("Inside checkAuthFailAndRetry: AuthFail, readStream=NULL");
            ok = false;
            break;
        }
        if (requestMethod_ == "HEAD") {
            if (!runHeadToEnd()) {
                ok = false;
                break;
            }
        } else {
            pump(true, static_cast<int>(dleTimings().readPollRounds) - 1);
            if (done_ && result_ != CURLE_OK) {
                failWithCurl(result_);
                DLE_ERROR("Inside checkAuthFailAndRetry: AuthFail, bytesRead=-1");
                ok = false;
                break;
            }
        }
        if (!isAuthorizationFailure(scheme)) break;
    }
    // Cleared on success and failure alike, so later requests start without the account again.
    withCredentials_ = false;
    if (ntlm) {
        DLE_INFO("Inside checkAuthFailAndRetry: Releasing NTLM critical section");
        ntlmSection().leave();
    }
    return ok;
}

bool HttpCommunicator::getRemoteFileSize(uint64_t& size) {
    ReadingScope scope(reading_);
    if (cancelled_) return false;
    if (!initialized_) {
        setCurrentError(ERROR_NOT_INITIALIZED, 0, "");
        return false;
    }
    std::string url = getUrlNativeString("", "", true);
    if (!preference_->headCallPath.empty()) {
        url = getUrlNativeString("", preference_->headCallPath, true);
        DLE_INFO("setting head call url as %s", url.c_str());
    }
    // Turns off the range checks in onBody and parseHeadersAndSaveCookies, which could still be
    // set from an earlier ranged request.
    ranged_ = false;
    if (!sendRequest(url, "HEAD", true, true, preference_->getCustomHTTPHeaders()) || !runHeadToEnd()) return false;
    if (!checkAuthFailAndRetry() || !parseHeadersAndSaveCookies()) return false;
    uint64_t length = 0;
    auto it = responseHeaders_.find("Content-Length");
    // A missing or unreadable Content-Length gives size 0 and still returns true, so 0 can mean an
    // unknown size as well as an empty file.
    size = it != responseHeaders_.end() && HttpAnswer::parseDecimal(it->second, length) ? length : 0;
    return true;
}

bool HttpCommunicator::createAndSendRequest(const std::string& path) {
    ReadingScope scope(reading_);
    if (cancelled_) return false;
    ranged_ = false;
    const std::string url = getUrlNativeString("", path, true);
    if (!sendRequest(url, "HEAD", true, true, preference_->getCustomHTTPHeaders()) || !runHeadToEnd()) return false;
    if (!checkAuthFailAndRetry()) return false;
    // An error status doesn't fail this call once headers have been stored.
    return parseHeadersAndSaveCookies() || haveResponseHeaders_;
}

bool HttpCommunicator::checkByteRangeAcceptanceByServer(uint64_t fileSize, bool sendHeadAgain) {
    if (sendHeadAgain || !easy_) {
        DLE_INFO("Inside checkByteRangeAcceptanceByServer. Again making HEAD call");
        const std::string path = preference_->headCallPath.empty() ? preference_->path : preference_->headCallPath;
        if (!createAndSendRequest(path)) {
            DLE_ERROR("Inside checkByteRangeAcceptanceByServer. Unable to send HEAD request again.");
            return false;
        }
    }
    DLE_INFO("Header Field for Accept-Ranges is %s But skipping it as it can be wrong if the Firewall/Proxy is there "
             "in network",
             answer_.header("Accept-Ranges").c_str());
    // This also guards the subtraction below: fileSize - 2 would wrap around for sizes 0 and 1.
    if (fileSize < 2) {
        DLE_INFO("Inside checkByteRangeAcceptanceByServer. File size is 1byte. Assuming byte range is supported");
        return true;
    }
    const auto start = std::chrono::steady_clock::now();
    DLEErrorHandler handler;
    int retries = 0;
    for (;;) {
        // Without this, initHttpDownload would take the previous attempt as still running and send
        // nothing.
        requestInProgress_ = false;
        // Asks for the last two bytes, 998 to 999 for a file of 1000. A server that honours ranges
        // answers 206 with a Content-Length of 2.
        const bool started = initHttpDownload(fileSize - 2, fileSize - 1);
        // The probe judges the answer itself.
        checkRange_ = false;
        DLE_INFO("Inside checkByteRangeAcceptanceByServer. initHttpDownload API return status: %d", started ? 1 : 0);
        uint8_t byte = 0;
        uint8_t* buffer = &byte;
        uint64_t got = 0;
        // The buffer holds one byte, so the second goes to the spill and the result is
        // HTTP_MORE_DATA_AVAILABLE with got at 1. That is enough to end the wait below.
        int result = downloadRemainingData(buffer, got, false, 1);
        DLE_INFO("Inside checkByteRangeAcceptanceByServer. Return status of downloadRemainingData %d", result);
        const auto firstRead = std::chrono::steady_clock::now();
        while (result == HTTP_MORE_DATA_AVAILABLE && got == 0) {
            if (std::chrono::steady_clock::now() - firstRead >= std::chrono::seconds(6)) {
                DLE_ERROR("Inside checkByteRangeAcceptanceByServer. Two byte call timed-out. Breaking from the loop.");
                DLE_ERROR("Inside checkByteRangeAcceptanceByServer. Two byte call failed to succeed. Falling back to "
                          "single stream.");
                requestInProgress_ = false;
                return false;
            }
            DLE_TRACE("Inside checkByteRangeAcceptanceByServer. Getting HTTP_MORE_DATA_AVAILABLE from http read "
                      "stream. Waiting for data");
            sleepMs(10);
            result = downloadRemainingData(buffer, got, false, 1);
        }
        if (result == HTTP_ERROR || result == HTTP_NOT_INITIALIZED) {
            DLE_ERROR("Inside checkByteRangeAcceptanceByServer. Error: %d", result);
            const uint32_t action = handler.processErrorPacket(currentError_);
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
            if (action == 1) {
                DLE_INFO("Byte-Range Call: some intermittent error while fetching remote file size. Retrying now. "
                         "Error code is %d and error type is %d",
                         static_cast<int>(currentError_.code), static_cast<int>(currentError_.type));
                sleepMs(100);
                // Four retries make five attempts in all, unless 121 seconds have passed before
                // that. Giving up only means a single stream, not a failed download.
                if (retries >= 4 || elapsed >= 121) {
                    DLE_ERROR("Byte-Range Call: Retry Count: %d reached for byte and total time taken in seconds is "
                              "%d",
                              retries, static_cast<int>(elapsed));
                } else {
                    ++retries;
                    continue;
                }
            } else {
                DLE_ERROR("Unknown error occurred in 2byte call. Breaking from loop");
            }
            DLE_ERROR("TInside checkByteRangeAcceptanceByServer. Error in two-byte call. Falling back to single "
                      "stream.");
            requestInProgress_ = false;
            return false;
        }
        requestInProgress_ = false;
        const std::string status = std::to_string(answer_.status());
        const std::string length = answer_.header("Content-Length");
        closeStream();
        if (status == "206" && length == "2") return true;
        DLE_ERROR("Status Code: %s and Content-Length: %s does not match the criteria of byte range acceptance by "
                  "server",
                  status.c_str(), length.c_str());
        return false;
    }
}

bool HttpCommunicator::initHttpDownload(uint64_t first, uint64_t last) {
    ReadingScope scope(reading_);
    if (cancelled_) return false;
    if (!initialized_) {
        setCurrentError(ERROR_NOT_INITIALIZED, 0, "");
        return false;
    }
    // While a request is under way the new range is ignored; requestInProgress_ has to be cleared
    // before another one can be sent.
    if (requestInProgress_) return true;
    std::vector<HTTPHeader> headers{getRangeHeader(first, last)};
    for (const HTTPHeader& h : preference_->getCustomHTTPHeaders()) headers.push_back(h);
    if (!sendRequest(getUrlNativeString("", "", true), "GET", true, true, headers)) return false;
    ranged_ = true;
    checkRange_ = true;
    firstByte_ = first;
    expectedBody_ = last - first + 1;
    requestInProgress_ = true;
    return true;
}

bool HttpCommunicator::initIndefiniteHttpDownload() {
    ReadingScope scope(reading_);
    if (cancelled_) return false;
    if (!initialized_) {
        setCurrentError(ERROR_NOT_INITIALIZED, 0, "");
        return false;
    }
    if (requestInProgress_) return true;
    if (!sendRequest(getUrlNativeString("", "", true), "GET", true, true, preference_->getCustomHTTPHeaders())) {
        return false;
    }
    // The length isn't checked here; libcurl itself reports a body shorter than the announced
    // Content-Length as CURLE_PARTIAL_FILE, which becomes a dropped connection.
    ranged_ = false;
    firstByte_ = 0;
    requestInProgress_ = true;
    DLE_INFO("Stream status %d", 1);
    return true;
}

int HttpCommunicator::downloadRemainingDataWithSize(uint8_t*& buffer, uint64_t& bytesRead, bool,
                                                    uint64_t bufferSize, uint64_t) {
    // Unlike downloadRemainingData this isn't held to kReadCap, so one call may fill a larger
    // buffer.
    return read(buffer, bytesRead, bufferSize);
}

int HttpCommunicator::downloadRemainingData(uint8_t*& buffer, uint64_t& bytesRead, bool, uint64_t bufferSize) {
    return read(buffer, bytesRead, std::min(bufferSize, kReadCap));
}

int HttpCommunicator::read(uint8_t*& buffer, uint64_t& bytesRead, uint64_t bufferSize) {
    // The count goes up before cancelled_ is tested. The other way round, a cancel could find no
    // reader between the two steps and free the handles just before they are used.
    ReadingScope scope(reading_);
    if (cancelled_ || !easy_) return HTTP_ERROR;
    if (!initialized_) {
        setCurrentError(ERROR_NOT_INITIALIZED, 0, "");
        return HTTP_NOT_INITIALIZED;
    }
    bytesRead = 0;
    // Set before the transfer is resumed below, because curl_easy_pause may call onBody before it
    // returns.
    target_ = buffer;
    targetRoom_ = bufferSize;
    targetFilled_ = 0;
    // What an earlier read had no room for comes first.
    if (spillOffset_ < spill_.size()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bufferSize, spill_.size() - spillOffset_));
        std::memcpy(buffer, spill_.data() + spillOffset_, n);
        spillOffset_ += n;
        targetFilled_ = n;
    }
    if (paused_ && spill_.size() - spillOffset_ < kSpillCap) {
        // Cleared before the call, since onBody can run inside it and raise the flag again.
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
    // Waits only when the spill gave nothing. With readPollRounds at 5, pump gets 4 and calls
    // curl_multi_perform up to five times with up to four waits between.
    if (targetFilled_ == 0) pump(true, static_cast<int>(dleTimings().readPollRounds) - 1);
    // Forgets the buffer on each way out. It belongs to the caller, and a callback in a later call
    // must not write to it.
    struct TargetScope {
        uint8_t*& target;
        ~TargetScope() { target = nullptr; }
    } targetScope{target_};
    if (cancelled_) return HTTP_ERROR;
    // Bytes that arrived in this call before the failure are dropped: bytesRead is still 0.
    if (done_ && result_ != CURLE_OK) {
        failWithCurl(result_);
        return HTTP_ERROR;
    }
    // The headers aren't complete yet, so nothing can be judged; the caller gets 0 bytes and is
    // expected to call again.
    if (!answer_.complete() && !done_) return HTTP_MORE_DATA_AVAILABLE;
    if (!checkAuthFailAndRetry()) return HTTP_ERROR;
    if (cancelled_) return HTTP_ERROR;
    // Runs before bytesRead is set, so the body of an error answer or of a wrong range never
    // counts as file data.
    if (!parseHeadersAndSaveCookies()) return HTTP_ERROR;
    bytesRead = targetFilled_;
    if (!done_ || spillOffset_ < spill_.size()) return HTTP_MORE_DATA_AVAILABLE;
    // The transfer ended without a curl error, yet the range is short, for example 300 of 500
    // bytes. It is treated as a dropped connection and the last piece is withheld.
    if (ranged_ && checkRange_ && bodyBytes_ != expectedBody_) {
        bytesRead = 0;
        handleHttpError(-4);
        return HTTP_ERROR;
    }
    // Releases the transfer, so a further read without a new request returns HTTP_ERROR.
    closeStream();
    return HTTP_DOWNLOAD_COMPLETE;
}

bool HttpCommunicator::getResponseHeader(const std::string& name, std::string& value) {
    if (!haveResponseHeaders_) DLE_INFO("Response Header found Empty in Dictionary");
    auto it = responseHeaders_.find(name);
    // A missing header gives an empty value while the result stays true, so callers have to test
    // the value.
    value = it == responseHeaders_.end() ? "" : it->second;
    return true;
}

bool HttpCommunicator::cancelCurrentDownload() {
    DLELockGuard hold(*this);
    if (cancelled_) return true;
    initialized_ = false;
    requestInProgress_ = false;
    cancelled_ = true;
    // curl_multi_wakeup may be called from another thread; it ends a running curl_multi_poll at
    // once instead of after up to a second.
    if (multi_) curl_multi_wakeup(multi_);
    int waits = 0;
    // 18002 waits of 100 ms come to about 30 minutes, after which the cancel returns without
    // releasing the handles.
    while (reading_ > 0 && waits < 18002) {
        sleepMs(100);
        ++waits;
    }
    if (reading_ > 0) {
        // Releasing the handles under a reader would crash it; they go with the communicator.
        DLE_ERROR("Someone is waiting on streams and still blocked. Fatal Condition");
        return true;
    }
    // No reader is left, and one that arrives now sees cancelled_ and returns before touching the
    // handles.
    closeStream();
    return true;
}

#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/engine/DLELock.h"
#include "download/engine/HTTPHeader.h"
#include "download/engine/HttpAnswer.h"
#include "download/engine/InternalErrorPacket.h"

class DLEGlobalSessionsContainer;
class DLEPreference;

// The transfer handles that one session's finished requests leave behind,
// each with the connection it keeps open, so that the session's next request
// to that host goes out on it; and the session's resolver and TLS session
// caches. A handle stays with one thread at a time: libcurl does not let
// threads share one connection cache. A connection the server closed or
// that failed is not kept by libcurl.
class DLEConnectionCache {
public:
    DLEConnectionCache();
    ~DLEConnectionCache();
    DLEConnectionCache(const DLEConnectionCache&) = delete;
    DLEConnectionCache& operator=(const DLEConnectionCache&) = delete;

    // An idle handle, else a new one; null when libcurl has no memory.
    CURLM* take();
    void giveBack(CURLM* multi);
    // Drops the idle handles, and every one given back from now on.
    void close();
    CURLSH* share() const { return share_; }

private:
    static void lock(CURL*, curl_lock_data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data, void* self);

    std::mutex mutex_;
    std::vector<CURLM*> idle_;
    bool closed_ = false;
    std::mutex shareMutex_;
    CURLSH* share_ = nullptr;
};

enum HttpReadResult : int {
    HTTP_ERROR = 0,
    HTTP_MORE_DATA_AVAILABLE = 1,
    HTTP_DOWNLOAD_COMPLETE = 2,
    HTTP_NOT_INITIALIZED = 3,
};

// The engine's one HTTP client. One libcurl easy handle at a time, driven
// through a multi handle of its own on the calling thread, so that a read
// pulls at most what the caller's buffer holds and waits in bounded poll
// rounds. The base lock guards cancellation, which may come from another
// thread; everything else is used by one thread at a time.
class HttpCommunicator : public DLELock {
public:
    enum AUTHFAIL { AUTHFAIL_RESENT = 0, AUTHFAIL_NONE = 1, AUTHFAIL_ERROR = 2 };

    // Stream error domains, as the error mapping tells them apart.
    enum ErrorDomain { kDomainNone = 0, kDomainPosix = 1, kDomainHttp = 4, kDomainSSL = 3, kDomainNetDB = 12 };

    HttpCommunicator(DLEGlobalSessionsContainer* container, DLEPreference* preference);
    ~HttpCommunicator();
    HttpCommunicator(const HttpCommunicator&) = delete;
    HttpCommunicator& operator=(const HttpCommunicator&) = delete;

    bool init(DLEGlobalSessionsContainer* container, DLEPreference* preference);

    std::string getUrlNativeString(const std::string& host, const std::string& path, bool addPort) const;
    std::string getUrl() const { return getUrlNativeString("", "", true); }

    bool createAndSendRequest(const std::string& path);
    bool getRemoteFileSize(uint64_t& size);
    bool checkByteRangeAcceptanceByServer(uint64_t fileSize, bool sendHeadAgain);
    bool initHttpDownload(uint64_t first, uint64_t last);
    bool initIndefiniteHttpDownload();
    int downloadRemainingData(uint8_t*& buffer, uint64_t& bytesRead, bool unused, uint64_t bufferSize);
    int downloadRemainingDataWithSize(uint8_t*& buffer, uint64_t& bytesRead, bool unused, uint64_t bufferSize,
                                      uint64_t readSize);
    bool getResponseHeader(const std::string& name, std::string& value);
    // Every cookie of the shared store for this address, "name=value;" each.
    std::string getCookies() const;
    static HTTPHeader getRangeHeader(uint64_t first, uint64_t last);
    InternalErrorPacket getCurrentError();
    bool cancelCurrentDownload();

    uint32_t lastStatus() const { return lastStatus_; }

    // The status table and the stream error mapping, also reached by tests.
    bool checkForHttpResponseErrors(uint32_t status);
    void handleError(int domain, long code);
    void setCurrentError(InternalErrorTypes type, int64_t code, const std::string& message);
    // libcurl's result as a stream error (domain, code).
    static void streamErrorOf(CURLcode result, int& domain, long& code);

    // The name of the process-wide section that serialises NTLM proxy authentication.
    static constexpr const char* kNTLMSection = "DLEHTTPCommunicator::HttpCommunicator::NTLM";

private:
    struct Transfer;

    bool sendRequest(const std::string& url, const char* method, bool sendCookies, bool autoRedirect,
                     const std::vector<HTTPHeader>& headers);
    void applyProxyCredentials(CURL* easy, bool ntlmOffered);
    void closeStream();
    // Runs the transfer until its headers are in (or it ended): false on a
    // failure, the current error then set.
    bool pump(bool wantBody, int rounds);
    bool runHeadToEnd();
    int read(uint8_t*& buffer, uint64_t& bytesRead, uint64_t bufferSize);
    bool parseHeadersAndSaveCookies();
    bool isAuthorizationFailure(std::string& scheme);
    AUTHFAIL checkForAuthFailAndResendRequest();
    bool checkAuthFailAndRetry();
    void handleHttpError(int code);
    void handleErrorDomainPosixError(long code);
    void handleNetDBError(long code);
    void failWithCurl(CURLcode result);

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    DLEGlobalSessionsContainer* container_ = nullptr;
    std::atomic<bool> initialized_{false};
    DLEPreference* preference_ = nullptr;
    std::atomic<bool> requestInProgress_{false};
    uint64_t firstByte_ = 0;
    bool ranged_ = false;
    // A ranged answer must be that range (the probe judges its own).
    bool checkRange_ = true;
    uint64_t expectedBody_ = 0;
    bool overrun_ = false;
    InternalErrorPacket currentError_;
    HttpAnswer::Headers responseHeaders_;
    bool haveResponseHeaders_ = false;
    uint32_t lastStatus_ = 0;
    bool proxyChallenge_ = false;
    std::string challengeScheme_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> reading_{0};

    // The request as last sent, to resend it with credentials.
    std::string requestUrl_;
    std::string requestMethod_;
    std::vector<HTTPHeader> requestHeaders_;
    bool requestCookies_ = false;
    bool requestRedirect_ = false;
    bool withCredentials_ = false;

    std::shared_ptr<DLEConnectionCache> connections_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    HttpAnswer answer_;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    bool paused_ = false;
    // Body bytes the caller's buffer had no room for.
    std::vector<uint8_t> spill_;
    size_t spillOffset_ = 0;
    // The caller's buffer during one pump.
    uint8_t* target_ = nullptr;
    uint64_t targetRoom_ = 0;
    uint64_t targetFilled_ = 0;
    uint64_t bodyBytes_ = 0;
};

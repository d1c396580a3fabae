#pragma once

#include <mutex>
#include <string>

#include "identity/net/HttpRequest.h"

typedef void CURLM;

namespace tarvo::ryx::internal {

// True when both addresses are URLs of one origin: the same scheme and host,
// whatever their case, and the same port once the scheme's default is
// filled in. A redirect is followed only to such a target.
bool IsSameOrigin(const std::string& from, const std::string& to);

// The SDK's transport: one attempt is one libcurl easy handle driven by a
// multi handle of its own on the calling thread (nothing pooled between
// attempts), HTTP/1.1, redirects followed within the request's origin only
// (scheme, host, port), the system proxy, TLS always
// verified. Cancel wakes the multi handle so that a running attempt ends at once.
class HttpRequestCurl : public HttpRequest {
public:
    HttpRequestCurl() = default;
    ~HttpRequestCurl() override;

protected:
    HttpRequestStatus SendHttpRequestSyncInternal() override;
    void Cancel() override;

private:
    // Guards mSession and the cancelled test before a transfer starts.
    std::mutex mSessionMutex;
    // The multi handle of the running attempt; null between attempts.
    CURLM* mSession = nullptr;
};

}  // namespace tarvo::ryx::internal

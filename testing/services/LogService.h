#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testing/services/ServicesServer.h"

namespace lftest {

// The log service on a ServicesServer: POST on the SDK's log path (below the
// log-service root, which the test profile puts on the server itself)
// answers 200 with an empty body, or the next scripted status. Headers and
// body of each upload are the server's records; plain status answers for
// every request are the server's faults on path().
class LogService {
public:
    explicit LogService(ServicesServer& server);
    LogService(const LogService&) = delete;
    LogService& operator=(const LogService&) = delete;

    static const char* path();
    // The statuses of the next uploads, one each in order; 200 afterwards.
    void answerWith(std::vector<int> statuses);
    // Called on the serving thread as each upload arrives, before it is answered.
    void setOnUpload(std::function<void()> hook);
    // The uploads received so far, oldest first.
    std::vector<ReceivedRequest> uploads() const;

private:
    ServicesServer& server_;
    mutable std::mutex mutex_;
    std::deque<int> script_;
    std::function<void()> onUpload_;
};

}  // namespace lftest

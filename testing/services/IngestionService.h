#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "testing/services/ServicesServer.h"

namespace lftest {

// The identity SDK's telemetry ingestion service on a ServicesServer: POST on
// the SDK's ingestion path answers 200 {"status":"ok"}, or what answerWith
// set. Sleeping, dropping the connection and plain status answers are the
// server's faults on path().
class IngestionService {
public:
    explicit IngestionService(ServicesServer& server);
    IngestionService(const IngestionService&) = delete;
    IngestionService& operator=(const IngestionService&) = delete;

    static const char* path();
    void answerWith(int status, const std::string& body);
    // The uploads received so far, oldest first.
    std::vector<ReceivedRequest> uploads() const;
    bool waitForUploads(size_t count, int timeoutMs) const;

private:
    ServicesServer& server_;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_ = "{\"status\":\"ok\"}";
};

}  // namespace lftest

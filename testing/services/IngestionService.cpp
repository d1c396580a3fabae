#include "testing/services/IngestionService.h"

#include "identity/frame/TarvoEndpointPaths.h"

namespace lftest {

const char* IngestionService::path() { return tarvo::ryx::internal::kRyxIngestApiPath; }

IngestionService::IngestionService(ServicesServer& server) : server_(server) {
    server_.on("POST", path(), [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        res.status = status_;
        res.set_content(body_, "application/json");
    });
}

void IngestionService::answerWith(int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    body_ = body;
}

std::vector<ReceivedRequest> IngestionService::uploads() const {
    std::vector<ReceivedRequest> uploads;
    for (ReceivedRequest& request : server_.received())
        if (request.method == "POST" && request.path == path()) uploads.push_back(std::move(request));
    return uploads;
}

bool IngestionService::waitForUploads(size_t count, int timeoutMs) const {
    return server_.waitForCount(path(), count, timeoutMs);
}

}  // namespace lftest

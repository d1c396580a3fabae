#include "testing/services/LogService.h"

#include "identity/frame/TarvoEndpointPaths.h"

namespace lftest {

const char* LogService::path() { return tarvo::ryx::internal::kPostLogApiPath; }

LogService::LogService(ServicesServer& server) : server_(server) {
    server_.on("POST", path(), [this](const httplib::Request&, httplib::Response& res) {
        std::function<void()> hook;
        int status = 200;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook = onUpload_;
            if (!script_.empty()) {
                status = script_.front();
                script_.pop_front();
            }
        }
        if (hook) hook();
        res.status = status;
    });
}

void LogService::answerWith(std::vector<int> statuses) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.assign(statuses.begin(), statuses.end());
}

void LogService::setOnUpload(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onUpload_ = std::move(hook);
}

std::vector<ReceivedRequest> LogService::uploads() const {
    std::vector<ReceivedRequest> uploads;
    for (ReceivedRequest& request : server_.received())
        if (request.method == "POST" && request.path == path()) uploads.push_back(std::move(request));
    return uploads;
}

}  // namespace lftest

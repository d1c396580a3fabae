#include "signin/RyxControllerMapHandler.h"

#include <algorithm>

namespace tarvo::ryxcontroller {

namespace {
using ryx::internal::RyxControllerConstants;
using ryx::internal::RyxLog;
}  // namespace

std::shared_ptr<Request> RyxControllerMapHandler::GetRequest(unsigned long id) {
    std::lock_guard<std::mutex> lock(mRequestMapMutex);
    const auto found = mRequestMap.find(id);
    return found == mRequestMap.end() ? nullptr : found->second;
}

std::shared_future<void> RyxControllerMapHandler::ExecuteRequestDeferringWait(const std::shared_ptr<Request>& request) {
    if (!request || !request->HasExecutor()) return {};
    RyxLog(ryx::internal::RyxLogDebug, RyxControllerConstants::kMapHandlerComponent,
           "ExecuteRequest: request %lu, api %d, executed %u times before", request->GetRequestId(),
           static_cast<int>(request->GetRequestDataAPI()), request->GetExecutionCount());
    request->mExecutionCount.fetch_add(1);
    // Started under the run lock, so that the shut-down wait sees this run.
    std::lock_guard<std::mutex> lock(request->mRunMutex);
    std::future<void> run = request->mExecutor();
    if (!run.valid()) {
        RyxLog(ryx::internal::RyxLogError, RyxControllerConstants::kMapHandlerComponent,
               "ExecuteRequest: no thread could be started for request %lu", request->GetRequestId());
        return {};
    }
    std::shared_future<void> previous = std::move(request->mLatestRun);
    request->mLatestRun = run.share();
    return previous;
}

void RyxControllerMapHandler::ExecuteRequest(const std::shared_ptr<Request>& request) {
    std::shared_future<void> previous = ExecuteRequestDeferringWait(request);
    if (previous.valid()) previous.wait();
}

std::vector<std::shared_ptr<Request>> RyxControllerMapHandler::requestsByAscendingId() {
    std::vector<std::shared_ptr<Request>> requests;
    {
        std::lock_guard<std::mutex> lock(mRequestMapMutex);
        requests.reserve(mRequestMap.size());
        for (const auto& entry : mRequestMap) requests.push_back(entry.second);
    }
    std::sort(requests.begin(), requests.end(),
              [](const auto& a, const auto& b) { return a->GetRequestId() < b->GetRequestId(); });
    return requests;
}

void RyxControllerMapHandler::ExecutePendingRequests() {
    for (const auto& request : requestsByAscendingId())
        if (request->GetExecutionCount() == 0) ExecuteRequest(request);
}

void RyxControllerMapHandler::WaitForAllRequestsToTerminate() {
    for (const auto& request : requestsByAscendingId()) {
        std::shared_future<void> run;
        {
            std::lock_guard<std::mutex> lock(request->mRunMutex);
            run = request->mLatestRun;
        }
        if (run.valid()) run.wait();
    }
}

void RyxControllerMapHandler::AddWorkflowIdToMap(const std::string& workflowId, unsigned long requestId) {
    if (workflowId.empty()) return;
    std::lock_guard<std::mutex> lock(mWorkflowMapMutex);
    mWorkflowMap[workflowId] = requestId;
}

unsigned long RyxControllerMapHandler::GetRequestIdForWorkflowId(const std::string& workflowId) {
    std::lock_guard<std::mutex> lock(mWorkflowMapMutex);
    const auto found = mWorkflowMap.find(workflowId);
    return found == mWorkflowMap.end() ? 0 : found->second;
}

void RyxControllerMapHandler::AddWorkflowDescription(unsigned long requestId, const std::string& description) {
    std::lock_guard<std::mutex> lock(mRequestMapMutex);
    const auto found = mRequestMap.find(requestId);
    if (found != mRequestMap.end()) found->second->mWorkflowDescriptions.push_back(description);
}

std::string RyxControllerMapHandler::GetWorkflowIdForRequestId(unsigned long id) {
    std::lock_guard<std::mutex> lock(mRequestMapMutex);
    const auto found = mRequestMap.find(id);
    if (found == mRequestMap.end() || found->second->mWorkflowDescriptions.empty()) return std::string();
    return found->second->mWorkflowDescriptions.back();
}

}  // namespace tarvo::ryxcontroller

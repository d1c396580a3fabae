#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/RyxStatusCode.h"
#include "signin/RyxControllerRequest.h"

namespace tarvo::ryxcontroller {

// The controller's requests by id, their results and workflow descriptions,
// and the sign-in pages' instance ids. Requests are never removed: the map
// lives as long as its controller.
class RyxControllerMapHandler {
public:
    RyxControllerMapHandler() = default;
    RyxControllerMapHandler(const RyxControllerMapHandler&) = delete;
    RyxControllerMapHandler& operator=(const RyxControllerMapHandler&) = delete;

    // The next id (1 upwards), advanced atomically.
    unsigned long NextRequestId() { return mNextRequestId.fetch_add(1); }

    template <typename T>
    std::shared_ptr<Request> AddRequest(unsigned long id, const RequestCallback& dataReady,
                                        const RequestCallback& workflowReady, RequestDataAPI api,
                                        const RequestExecutor& executor, bool isSDKRequest,
                                        std::weak_ptr<ryx::internal::RyxSDKInterface> sdkClient) {
        auto request = std::make_shared<TypedRequest<T>>(id, dataReady, workflowReady, api, executor);
        request->mIsSDKRequest = isSDKRequest;
        request->mSDKClient = std::move(sdkClient);
        std::lock_guard<std::mutex> lock(mRequestMapMutex);
        mRequestMap[id] = request;
        return request;
    }

    std::shared_ptr<Request> GetRequest(unsigned long id);

    // Starts one run and waits until the request's previous run (if any)
    // has ended; the new run may already be going.
    void ExecuteRequest(const std::shared_ptr<Request>& request);
    // The same, but hands the previous run back instead of waiting for it,
    // for a caller that holds locks the previous run may need: it waits
    // once it has released them.
    std::shared_future<void> ExecuteRequestDeferringWait(const std::shared_ptr<Request>& request);
    // Runs, in ascending id order, every request that never ran.
    void ExecutePendingRequests();
    // Waits for the latest run of every request.
    void WaitForAllRequestsToTerminate();

    // Appends a result to the request; raises std::runtime_error (after a
    // fatal line) when there is no such request or it holds another type.
    template <typename T>
    std::shared_ptr<Request> AddResult(unsigned long id, std::shared_ptr<ryx::APIStatusResult<T>> result) {
        std::shared_ptr<Request> request = GetRequest(id);
        if (request && request->GetResultType() == ResultTypeOf<T>::value) {
            auto* typed = static_cast<TypedRequest<T>*>(request.get());
            std::lock_guard<std::mutex> lock(mRequestMapMutex);
            typed->mResults.push_back(std::move(result));
            return request;
        }
        ryx::internal::RyxLog(ryx::internal::RyxLogError, ryx::internal::RyxControllerConstants::kMapHandlerComponent,
                              ryx::internal::RyxControllerConstants::kAddResultFatalFormat, "AddResult",
                              static_cast<int>(id));
        throw std::runtime_error(ryx::internal::RyxControllerConstants::kAddResultException);
    }

    // The newest result; status 1 before the first and 7 for an unknown id.
    // Raises std::runtime_error (after a fatal line) for a request of another type.
    template <typename T>
    std::shared_ptr<ryx::APIStatusResult<T>> GetResult(unsigned long id) {
        using Result = ryx::APIStatusResult<T>;
        static const std::shared_ptr<Result> pending = statusOnly<T>(ryx::RyxResultPending);
        static const std::shared_ptr<Result> noSuchRequest = statusOnly<T>(ryx::RyxUnknownRequestId);
        std::shared_ptr<Request> request = GetRequest(id);
        if (!request) return noSuchRequest;
        if (request->GetResultType() != ResultTypeOf<T>::value) {
            ryx::internal::RyxLog(ryx::internal::RyxLogError,
                                  ryx::internal::RyxControllerConstants::kMapHandlerComponent,
                                  ryx::internal::RyxControllerConstants::kGetResultFatalFormat, "GetResult",
                                  static_cast<int>(id));
            throw std::runtime_error(ryx::internal::RyxControllerConstants::kGetResultException);
        }
        auto* typed = static_cast<TypedRequest<T>*>(request.get());
        std::lock_guard<std::mutex> lock(mRequestMapMutex);
        return typed->mResults.empty() ? pending : typed->mResults.back();
    }

    // An empty id is ignored; an existing entry is overwritten.
    void AddWorkflowIdToMap(const std::string& workflowId, unsigned long requestId);
    // 0 when the id was never entered.
    unsigned long GetRequestIdForWorkflowId(const std::string& workflowId);
    void AddWorkflowDescription(unsigned long requestId, const std::string& description);
    // The newest workflow description of the request; empty when it has none.
    std::string GetWorkflowIdForRequestId(unsigned long id);

private:
    template <typename T>
    static std::shared_ptr<ryx::APIStatusResult<T>> statusOnly(ryx::RyxStatusCode code) {
        auto result = std::make_shared<ryx::APIStatusResult<T>>();
        result->status = ryx::make_error_code(code);
        return result;
    }
    std::vector<std::shared_ptr<Request>> requestsByAscendingId();

    std::mutex mWorkflowMapMutex;
    std::unordered_map<std::string, unsigned long> mWorkflowMap;
    std::atomic<unsigned long> mNextRequestId{1};
    std::mutex mRequestMapMutex;
    std::unordered_map<unsigned long, std::shared_ptr<Request>> mRequestMap;
};

}  // namespace tarvo::ryxcontroller

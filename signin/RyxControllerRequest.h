#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "identity/frame/RyxHostRecords.h"
#include "identity/frame/RyxApiResults.h"
#include "identity/frame/RyxSDKInterfaceBase.h"

namespace tarvo::ryxcontroller {

using RequestCallback = std::function<void(unsigned long)>;
using RequestBody = std::function<void(unsigned long)>;
using RequestExecutor = std::function<std::future<void>()>;

// Which operation a request runs.
enum RequestDataAPI : int32_t {
    GetProfile = 0,
    LocalSignout = 1,
    GetAccessToken = 2,
    RefreshProfile = 12,
};

// The kind of result a typed request holds.
enum ResultType : uint32_t {
    ResultTypeProfile = 1,
    ResultTypeAccessToken = 2,
    ResultTypeAdhocWorkflow = 9,
};

// The answer of an ad-hoc web workflow. Only the result reader knows it: no
// request of this kind is ever created, so reading one answers "no such
// request" or raises for a request of another kind.
class AdhocWorkflowResponse {};

template <typename T>
struct ResultTypeOf;
template <>
struct ResultTypeOf<ryx::GetRyxProfileResult> {
    static constexpr ResultType value = ResultTypeProfile;
};
template <>
struct ResultTypeOf<ryx::GetOzmAccessTokenApiResult> {
    static constexpr ResultType value = ResultTypeAccessToken;
};
template <>
struct ResultTypeOf<AdhocWorkflowResponse> {
    static constexpr ResultType value = ResultTypeAdhocWorkflow;
};

class RyxControllerMapHandler;

// One SDK operation run on behalf of a caller and answered by its id. The
// request map owns it from creation until the controller goes away.
class Request {
public:
    Request(ResultType resultType, unsigned long id, RequestCallback dataReady, RequestCallback workflowReady,
            RequestDataAPI api, RequestExecutor executor)
        : mResultType(resultType),
          mRequestId(id),
          mDataReadyCallback(std::move(dataReady)),
          mWorkflowReadyCallback(std::move(workflowReady)),
          mApi(api),
          mExecutor(std::move(executor)) {}
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    virtual bool IsSilentRequest() const { return false; }
    virtual bool IsForcedRequest() const { return false; }
    virtual void PrepareNextRun() {}
    // A sign-in page address that is not a jump address.
    virtual bool IsNonJumpUrl(const std::string& url) const { return url.find("/ozm/jump/") == std::string::npos; }
    virtual ~Request() = default;

    ResultType GetResultType() const { return mResultType; }
    unsigned long GetRequestId() const { return mRequestId; }
    RequestDataAPI GetRequestDataAPI() const { return mApi; }
    const RequestCallback& GetDataReadyCallback() const { return mDataReadyCallback; }
    const RequestCallback& GetWorkflowReadyCallback() const { return mWorkflowReadyCallback; }
    bool HasExecutor() const { return static_cast<bool>(mExecutor); }

    // While false, data-ready notifications for this request are dropped.
    bool GetDataNotificationFlag() const { return mDataNotification.load(); }
    void SetDataNotificationFlag(bool on) { mDataNotification.store(on); }

    // 1 in the first run, 2 in the run after a page answered, ...
    uint32_t GetExecutionCount() const { return mExecutionCount.load(); }
    // So that the next start repeats the stage that ran last; never below 0.
    void DecrementExecutionCount() {
        uint32_t count = mExecutionCount.load();
        while (count != 0 && !mExecutionCount.compare_exchange_weak(count, count - 1)) {
        }
    }

    bool IsSDKRequest() const { return mIsSDKRequest; }
    const std::weak_ptr<ryx::internal::RyxSDKInterface>& GetSDKClient() const { return mSDKClient; }

    // The last page's answer, kept for the next run, which takes it over.
    void SetPageResult(std::unique_ptr<ryx::WorkflowResult> result) {
        std::lock_guard<std::mutex> lock(mPageResultMutex);
        mPageResult = std::move(result);
    }
    std::unique_ptr<ryx::WorkflowResult> TakePageResult() {
        std::lock_guard<std::mutex> lock(mPageResultMutex);
        return std::move(mPageResult);
    }

private:
    friend class RyxControllerMapHandler;

    const ResultType mResultType;
    const unsigned long mRequestId;
    const RequestCallback mDataReadyCallback;
    const RequestCallback mWorkflowReadyCallback;
    std::atomic<bool> mDataNotification{true};
    const RequestDataAPI mApi;
    std::atomic<uint32_t> mExecutionCount{0};
    // Guarded by the request map's mutex.
    std::vector<std::string> mWorkflowDescriptions;
    const RequestExecutor mExecutor;
    // Shared so that the shut-down wait can hold it while a new run swaps
    // in; the run's thread is joined when the last holder lets go.
    std::mutex mRunMutex;
    std::shared_future<void> mLatestRun;
    std::mutex mPageResultMutex;
    std::unique_ptr<ryx::WorkflowResult> mPageResult;
    bool mIsSDKRequest = false;
    std::weak_ptr<ryx::internal::RyxSDKInterface> mSDKClient;
};

// A request whose results are APIStatusResult<T>, newest last.
template <typename T>
class TypedRequest : public Request {
public:
    using Result = ryx::APIStatusResult<T>;

    TypedRequest(unsigned long id, RequestCallback dataReady, RequestCallback workflowReady, RequestDataAPI api,
                 RequestExecutor executor)
        : Request(ResultTypeOf<T>::value, id, std::move(dataReady), std::move(workflowReady), api,
                  std::move(executor)) {}
    ~TypedRequest() override = default;

private:
    friend class RyxControllerMapHandler;
    // Guarded by the request map's mutex; never shrinks.
    std::vector<std::shared_ptr<Result>> mResults;
};

}  // namespace tarvo::ryxcontroller

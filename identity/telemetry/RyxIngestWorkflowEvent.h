#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "identity/frame/RyxHostRecords.h"
#include "identity/frame/RyxStatusCode.h"
#include "identity/telemetry/RyxIngestEvent.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

class WorkflowEntity;

// A step of a sign-in web workflow or of the controller's sign-in handling:
// the page (id, instance, type, addresses, window sizes), the operating
// mode, the status, OS error and error text.
class RyxIngestWorkflowEvent : public RyxIngestEvent {
public:
    RyxIngestWorkflowEvent(RyxIngestEventSubCategory subCategory, std::string clientId, std::string clientScope,
                           OperatingMode mode, std::string contentName, std::string contentId,
                           std::string contentCategory, std::string contentAction, std::string destinationUrl,
                           std::string contentSize, int status, std::string osError, std::string errorDescription,
                           const RyxIngestEventType& type, const uint64_t& count);

    void GetEventInfoJson(Json::Value& data) override;

    // Full: filtered, then queued; a force-submitted record goes to the
    // queue without the running test, which the queue makes itself.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId, std::string clientScope,
                            OperatingMode mode, std::string contentName, std::string contentId,
                            std::string contentCategory, std::string contentAction, std::string destinationUrl,
                            std::string contentSize, int status, std::string osError, std::string errorDescription,
                            const RyxIngestEventType& type, const uint64_t& count, bool forceSubmit);
    // Status and text: report true queues a failure record, false counts a success.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, int status, std::string errorDescription,
                            bool report, bool forceSubmit);
    // Workflow entity: the page's facts from the entity, when there is one.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, int status, std::string destinationUrl,
                            std::string osError, std::string errorDescription, std::shared_ptr<WorkflowEntity> entity,
                            RyxIngestEventType type, bool forceSubmit);
    // Entity JSON: status 0 sends OS error "0" and type 0, any other status
    // the given OS error and type -1; JSON that gives no entity leaves the
    // page's facts empty.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status, std::string osError,
                            std::string errorDescription, std::string entityJson, bool forceSubmit);
    // Profile result: nothing unless the JSON gives an entity.
    static void SubmitEvent(RyxIngestEventSubCategory subCategory, const std::string& entityJson,
                            APIStatusResult<GetRyxProfileResult> result, const RyxIngestEventType& type,
                            std::string errorDescription, bool forceSubmit);
    // The aggregated record of count successes (the success-count thread).
    static void SubmitSuccessEvent(const RyxIngestEventSubCategory& subCategory, const uint64_t& count);

    // " Min:[3x4]"-style text of the sizes the entity has, "Init" first.
    static std::string GetContentSize(const WorkflowEntity& entity);

    static const char* const kComponentName;

private:
    OperatingMode mMode;
    int32_t mStatus;
    std::string mOzmClientId;
    std::string mOzmClientScope;
    std::string mContentName;
    std::string mContentId;
    std::string mContentCategory;
    std::string mContentAction;
    std::string mDestinationUrl;
    std::string mContentSize;
    std::string mOsError;
};

}  // namespace tarvo::ryx::internal

#include "identity/telemetry/RyxIngestWorkflowEvent.h"

#include <exception>
#include <utility>
#include <vector>

#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/WorkflowEntity.h"
#include "identity/platform/OSUtils.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestManager.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

const char* const RyxIngestWorkflowEvent::kComponentName = "RyxIngestWorkflowEvent";

namespace {

using Keys = RyxIngestConstants;

// The page's facts that a record carries.
struct PageFacts {
    std::string name;
    std::string id;
    std::string category;
    std::string action;
    std::string size;
};

PageFacts FactsOf(const WorkflowEntity* entity) {
    if (!entity) return {};
    return {entity->GetId(), entity->GetInstanceId(), entity->GetType(), entity->GetEntryUrl(),
            RyxIngestWorkflowEvent::GetContentSize(*entity)};
}

std::string SizeText(const char* label, const WorkflowDimensions* size) {
    if (!size) return std::string();
    return std::string(label) + std::to_string(size->GetWidth()) + "x" + std::to_string(size->GetHeight()) + "]";
}

std::shared_ptr<WorkflowEntity> ParseEntity(const std::string& json) {
    if (json.empty()) return nullptr;
    bool ok = false;
    std::shared_ptr<WorkflowEntity> entity = WorkflowEntity::Deserialize(json, ok);
    return ok ? entity : nullptr;
}

std::string Decimal(int value) { return std::to_string(value); }

// A page address without its query and fragment: an entry or return
// address may carry a jump token or an authorisation code there.
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

RyxIngestWorkflowEvent::RyxIngestWorkflowEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                               std::string clientScope, OperatingMode mode, std::string contentName,
                                               std::string contentId, std::string contentCategory,
                                               std::string contentAction, std::string destinationUrl,
                                               std::string contentSize, int status, std::string osError,
                                               std::string errorDescription, const RyxIngestEventType& type,
                                               const uint64_t& count)
    : RyxIngestEvent(subCategory),
      mMode(mode),
      mStatus(status),
      mOzmClientId(std::move(clientId)),
      mOzmClientScope(std::move(clientScope)),
      mContentName(std::move(contentName)),
      mContentId(std::move(contentId)),
      mContentCategory(std::move(contentCategory)),
      mContentAction(std::move(contentAction)),
      mDestinationUrl(std::move(destinationUrl)),
      mContentSize(std::move(contentSize)),
      mOsError(std::move(osError)) {
    mWorkflow = RyxIngestWorkflowSignIn;
    mEventSubType = RyxIngestEventSubTypeInteractive;
    mEventType = type;
    mEventCount = count;
    mErrorDescription = std::move(errorDescription);
}

std::string RyxIngestWorkflowEvent::GetContentSize(const WorkflowEntity& entity) {
    return SizeText("Init:[", entity.GetInitialDimensions()) + SizeText(" Min:[", entity.GetMinDimensions()) +
           SizeText(" Max:[", entity.GetMaxDimensions());
}

void RyxIngestWorkflowEvent::GetEventInfoJson(Json::Value& data) {
    std::string userAgent;
    try {
        GetEmbeddedBrowserVersion(userAgent);
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, kComponentName, "The embedded browser version is not known: %s", e.what());
    } catch (...) {
        RyxLog(RyxLogError, kComponentName, "The embedded browser version is not known");
    }
    data[Keys::mUserAgent] = userAgent;
    data[Keys::mClientId] = mOzmClientId;
    data[Keys::mClientScope] = GetOzmClientScope(mOzmClientScope);
    data[Keys::mOperatingMode] = RyxIngestConfig::ConvertEnumToStr(mMode);
    data[Keys::mContentName] = mContentName;
    data[Keys::mContentId] = mContentId;
    data[Keys::mContentCategory] = mContentCategory;
    data[Keys::mContentAction] = WithoutQuery(mContentAction);
    data[Keys::mDestinationUrl] = WithoutQuery(mDestinationUrl);
    data[Keys::mContentSize] = mContentSize;
    data[Keys::mValue] = RyxIngestConfig::ConvertEnumToStr(RyxIngestEventValue(8));
    data[Keys::mStatusCode] = Decimal(mStatus);
    data[Keys::mOsErrorCode] = mOsError;
    if (mEventType != RyxIngestEventTypeFailure) return;
    RyxLog(RyxLogError, kComponentName, "Workflow event %s of %s: status %d, OS error %s", mEventGuid.c_str(),
           RyxIngestConfig::ConvertEnumToStr(mSubCategory).c_str(), mStatus, mOsError.c_str());
}

void RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, std::string clientId,
                                         std::string clientScope, OperatingMode mode, std::string contentName,
                                         std::string contentId, std::string contentCategory,
                                         std::string contentAction, std::string destinationUrl,
                                         std::string contentSize, int status, std::string osError,
                                         std::string errorDescription, const RyxIngestEventType& type,
                                         const uint64_t& count, bool forceSubmit) {
    if (!ValidateEvent(subCategory, status, osError)) return;
    if (!forceSubmit && !RyxIngestManager::IngestRunning()) return;
    auto event = std::make_shared<RyxIngestWorkflowEvent>(
        subCategory, std::move(clientId), std::move(clientScope), mode, std::move(contentName), std::move(contentId),
        std::move(contentCategory), std::move(contentAction), std::move(destinationUrl), std::move(contentSize),
        status, std::move(osError), std::move(errorDescription), type, count);
    if (forceSubmit) event->SetForceSubmitBeforeClose();
    QueueRyxIngestEvent(std::move(event));
}

void RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, int status,
                                         std::string errorDescription, bool report, bool forceSubmit) {
    RecordRyxIngestCall("workflow", {std::to_string(subCategory), Decimal(status), errorDescription,
                                     report ? "true" : "false", forceSubmit ? "true" : "false"});
    if (!report) {
        ReportSuccessEvent(subCategory, RyxIngestWorkflowSignIn);
        return;
    }
    std::string clientId;
    std::string clientScope;
    GetConfiguredOzmClient(clientId, clientScope);
    SubmitEvent(subCategory, std::move(clientId), std::move(clientScope),
                RyxIngestConfig::GetInstance()->GetOperatingMode(), {}, {}, {}, {}, {}, {}, status, {},
                std::move(errorDescription), RyxIngestEventTypeFailure, uint64_t(1), forceSubmit);
}

void RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, int status,
                                         std::string destinationUrl, std::string osError,
                                         std::string errorDescription, std::shared_ptr<WorkflowEntity> entity,
                                         RyxIngestEventType type, bool forceSubmit) {
    RecordRyxIngestCall("workflow", {std::to_string(subCategory), Decimal(status), destinationUrl, osError,
                                     errorDescription, entity ? entity->GetInstanceId() : std::string(),
                                     std::to_string(type), forceSubmit ? "true" : "false"});
    std::string clientId;
    std::string clientScope;
    GetConfiguredOzmClient(clientId, clientScope);
    PageFacts page = FactsOf(entity.get());
    SubmitEvent(subCategory, std::move(clientId), std::move(clientScope),
                RyxIngestConfig::GetInstance()->GetOperatingMode(), std::move(page.name), std::move(page.id),
                std::move(page.category), std::move(page.action), std::move(destinationUrl), std::move(page.size),
                status, std::move(osError), std::move(errorDescription), type, uint64_t(1), forceSubmit);
}

void RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status,
                                         std::string osError, std::string errorDescription, std::string entityJson,
                                         bool forceSubmit) {
    RecordRyxIngestCall("workflow", {std::to_string(subCategory), std::to_string(status), osError, errorDescription,
                                     entityJson, forceSubmit ? "true" : "false"});
    std::string clientId;
    std::string clientScope;
    GetConfiguredOzmClient(clientId, clientScope);
    const std::shared_ptr<WorkflowEntity> entity = ParseEntity(entityJson);
    PageFacts page = FactsOf(entity.get());
    const bool failed = status != RyxSuccess;
    SubmitEvent(subCategory, std::move(clientId), std::move(clientScope),
                RyxIngestConfig::GetInstance()->GetOperatingMode(), std::move(page.name), std::move(page.id),
                std::move(page.category), std::move(page.action),
                entity ? entity->GetInterceptUrl() : std::string(), std::move(page.size), static_cast<int>(status),
                failed ? std::move(osError) : std::string("0"), std::move(errorDescription),
                failed ? RyxIngestEventTypeFailure : RyxIngestEventTypeSuccess, uint64_t(1), forceSubmit);
}

void RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, const std::string& entityJson,
                                         APIStatusResult<GetRyxProfileResult> result,
                                         const RyxIngestEventType& type, std::string errorDescription,
                                         bool forceSubmit) {
    RecordRyxIngestCall("workflow", {std::to_string(subCategory), entityJson, std::to_string(result.status.value()),
                                     std::to_string(type), errorDescription, forceSubmit ? "true" : "false"});
    const std::shared_ptr<WorkflowEntity> entity = ParseEntity(entityJson);
    if (!entity) return;
    std::string clientId;
    std::string clientScope;
    GetConfiguredOzmClient(clientId, clientScope);
    const OperatingMode mode = result.value ? result.value->GetRyxProfile().GetOperatingMode()
                                            : RyxIngestConfig::GetInstance()->GetOperatingMode();
    const int status =
        type != RyxIngestEventTypeSuccess && result.value ? result.value->GetProfileFetchStatusCode().value() : 0;
    PageFacts page = FactsOf(entity.get());
    SubmitEvent(subCategory, std::move(clientId), std::move(clientScope), mode, std::move(page.name),
                std::move(page.id), std::move(page.category), std::move(page.action), entity->GetInterceptUrl(),
                std::move(page.size), status, std::string(), std::move(errorDescription), type, uint64_t(1),
                forceSubmit);
}

void RyxIngestWorkflowEvent::SubmitSuccessEvent(const RyxIngestEventSubCategory& subCategory,
                                                const uint64_t& count) {
    RecordRyxIngestCall("workflow-success", {std::to_string(subCategory), std::to_string(count)});
    std::string clientId;
    std::string clientScope;
    GetConfiguredOzmClient(clientId, clientScope);
    SubmitEvent(subCategory, std::move(clientId), std::move(clientScope),
                RyxIngestConfig::GetInstance()->GetOperatingMode(), {}, {}, {}, {}, {}, {}, 0, {}, {},
                RyxIngestEventTypeSuccess, count, false);
}

}  // namespace tarvo::ryx::internal

#include "identity/telemetry/RyxIngestStorageEvent.h"

#include <memory>
#include <utility>
#include <vector>

#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestManager.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace tarvo::ryx::internal {

const char* const RyxIngestStorageEvent::kComponentName = "RyxIngestStorageEvent";

namespace {

using Keys = RyxIngestConstants;

std::string Flag(bool flag) { return flag ? "true" : "false"; }

std::vector<std::string> CallText(std::vector<std::string> head, const RyxIngestStorageParams& p, bool forceSubmit) {
    for (std::string text : {p.mZQDInstalledPath, p.mRyxWfInstalledPath, p.mUserAgent,
                             std::to_string(p.mInstalledStatus), std::to_string(p.mStorageLocation),
                             p.mContentAction, Flag(forceSubmit)}) {
        head.push_back(std::move(text));
    }
    return head;
}

// One row of the stored-item table: the subcategory and status of a get,
// save and delete, of operations 7 and 8, and of any other operation.
struct ItemRow {
    const char* name;
    bool exact;
    int32_t cells[6][2];
};

// The first row that matches decides.
constexpr ItemRow kItemRows[] = {
    {"User DT", false, {{410, 239}, {419, 240}, {428, 241}, {467, 257}, {474, 258}, {401, 219}}},
    {"Username", true, {{411, 239}, {420, 240}, {429, 241}, {468, 257}, {475, 258}, {402, 103}}},
    {"Password", true, {{412, 239}, {421, 240}, {430, 241}, {469, 257}, {476, 258}, {402, 103}}},
    {"User OS Info", false, {{416, 239}, {425, 240}, {434, 241}, {473, 257}, {480, 258}, {404, 242}}},
    {"User Profile", false, {{415, 239}, {424, 240}, {433, 241}, {472, 257}, {479, 258}, {404, 242}}},
    {"Config", false, {{461, 239}, {462, 240}, {463, 241}, {460, 503}, {460, 503}, {460, 503}}},
    {"Fallback", false, {{465, 239}, {466, 240}, {464, 503}, {464, 503}, {464, 503}, {464, 503}}},
};
constexpr int32_t kUnknownItem[2] = {400, 503};

size_t ColumnOf(RyxIngestStorageOp op) {
    switch (op) {
        case RyxIngestStorageOpGet: return 0;
        case RyxIngestStorageOpSave: return 1;
        case RyxIngestStorageOpDelete: return 2;
        case RyxIngestStorageOpCompare: return 3;
        case RyxIngestStorageOpSync: return 4;
        default: return 5;
    }
}

void ClassifyItem(const std::string& itemName, RyxIngestStorageOp op, RyxIngestEventSubCategory& subCategory,
                  RyxStatusCode& status) {
    const int32_t* cell = kUnknownItem;
    for (const ItemRow& row : kItemRows) {
        if (row.exact ? itemName == row.name : itemName.find(row.name) != std::string::npos) {
            cell = row.cells[ColumnOf(op)];
            break;
        }
    }
    subCategory = RyxIngestEventSubCategory(cell[0]);
    status = RyxStatusCode(cell[1]);
}

RyxStatusCode StatusOfOp(RyxIngestStorageOp op) {
    switch (op) {
        case RyxIngestStorageOpGet:
        case RyxIngestStorageOpAccess: return RyxStatusCode(239);
        case RyxIngestStorageOpSave: return RyxStatusCode(240);
        case RyxIngestStorageOpDelete: return RyxStatusCode(241);
        default: return RyxStatusCode(503);
    }
}

RyxIngestEventSubCategory SubCategoryOfOp(RyxIngestStorageOp op) {
    if (op == RyxIngestStorageOpAdd) return RyxIngestEventSubCategory(409);
    if (op == RyxIngestStorageOp(6)) return RyxIngestEventSubCategory(408);
    return RyxIngestEventSubCategory(400);
}

// Subcategory ranges of one event value, both ends included.
struct ValueRanges {
    int32_t value;
    std::vector<std::pair<int32_t, int32_t>> ranges;
};

const std::vector<ValueRanges>& ValueTable() {
    static const std::vector<ValueRanges> table = {
        {1, {{400, 400}, {403, 404}, {408, 409}, {413, 415}, {422, 424}, {431, 433}, {437, 455}, {460, 466},
             {470, 472}, {477, 479}, {481, 484}, {500, 509}}},
        {2, {{402, 402}, {411, 412}, {420, 421}, {429, 430}, {468, 469}, {475, 476}}},
        {3, {{401, 401}, {410, 410}, {419, 419}, {428, 428}, {467, 467}, {474, 474}, {50, 52}, {112, 112}}},
        {4, {{416, 416}, {425, 425}, {434, 434}, {473, 473}, {480, 480}}},
        {5, {{405, 407}, {417, 418}, {426, 427}, {435, 436}, {456, 459}, {510, 511}}},
        {6, {{6, 6}, {600, 602}}},
    };
    return table;
}

// The base submission, which every other storage form ends in.
void Submit(RyxIngestEventSubCategory subCategory, RyxStatusCode status, std::string osError,
            std::string errorDescription, RyxIngestEventType type, unsigned long count, RyxIngestStorageParams params,
            bool forceSubmit) {
    if (!RyxIngestManager::IngestRunning()) return;
    if (!RyxIngestEvent::ValidateEvent(subCategory, static_cast<int>(status), osError)) return;
    auto event = std::make_shared<RyxIngestStorageEvent>(subCategory, status, std::move(osError),
                                                         std::move(errorDescription), type, count, std::move(params));
    if (forceSubmit) event->SetForceSubmitBeforeClose();
    QueueRyxIngestEvent(std::move(event));
}

void SubmitOperation(RyxIngestStorageOp op, std::string osError, RyxIngestEventSubCategory subCategory, bool failed,
                     RyxIngestStorageParams params, bool forceSubmit) {
    if (!failed) {
        RyxIngestEvent::ReportSuccessEvent(subCategory, RyxIngestWorkflowStorage);
        return;
    }
    Submit(subCategory, StatusOfOp(op), std::move(osError), RyxIngestConfig::ConvertEnumToStr(op),
           RyxIngestEventTypeFailure, 1, std::move(params), forceSubmit);
}

}  // namespace

RyxIngestStorageEvent::RyxIngestStorageEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status,
                                             std::string osError, std::string errorDescription,
                                             const RyxIngestEventType& type, const unsigned long& count,
                                             RyxIngestStorageParams params)
    : RyxIngestEvent(subCategory), mStatus(status), mOsError(std::move(osError)), mParams(std::move(params)) {
    mWorkflow = RyxIngestWorkflowStorage;
    mEventSubType = RyxIngestEventSubTypeTransport;
    mEventType = type;
    mEventCount = count;
    mErrorDescription = std::move(errorDescription);
}

void RyxIngestStorageEvent::GetEventInfoJson(Json::Value& data) {
    const std::string value = RyxIngestConfig::ConvertEnumToStr(GetRyxIngestEventValue(mSubCategory));
    data[Keys::mOsErrorCode] = mOsError;
    data[Keys::mClientId] = mClientId;
    data[Keys::mClientScope] = GetOzmClientScope();
    data[Keys::mOperatingMode] = RyxIngestConfig::ConvertEnumToStr(RyxIngestConfig::GetInstance()->GetOperatingMode());
    data[Keys::mStatusCode] = std::to_string(static_cast<uint32_t>(mStatus));
    data[Keys::mValue] = value;
    data[Keys::mContentCategory] = value;
    const std::pair<const char*, const std::string*> texts[] = {{Keys::mZQDInstalledPath, &mParams.mZQDInstalledPath},
                                                                {Keys::mRYXWFInstalledPath, &mParams.mRyxWfInstalledPath},
                                                                {Keys::mUserAgent, &mParams.mUserAgent},
                                                                {Keys::mContentAction, &mParams.mContentAction}};
    for (const auto& [key, text] : texts) {
        if (!text->empty()) data[key] = *text;
    }
    if (mParams.mInstalledStatus != 0) {
        data[Keys::mResourcePresent] = RyxIngestConfig::ConvertEnumToStr(mParams.mInstalledStatus);
    }
    if (mParams.mStorageLocation != 0) {
        data[Keys::mContentType] = RyxIngestConfig::ConvertEnumToStr(mParams.mStorageLocation);
    }
    if (mEventType != RyxIngestEventTypeFailure) return;
    RyxLog(RyxLogError, kComponentName, "Storage event of %s, %s: status %u, OS error %s",
           RyxIngestConfig::ConvertEnumToStr(mSubCategory).c_str(), mEventGuid.c_str(),
           static_cast<unsigned>(mStatus), mOsError.c_str());
}

RyxIngestEventValue RyxIngestStorageEvent::GetRyxIngestEventValue(RyxIngestEventSubCategory subCategory) {
    for (const ValueRanges& row : ValueTable()) {
        for (const auto& [first, last] : row.ranges) {
            if (subCategory >= first && subCategory <= last) return RyxIngestEventValue(row.value);
        }
    }
    return RyxIngestEventValue(0);
}

void RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status,
                                        std::string osError, std::string errorDescription, RyxIngestEventType type,
                                        const unsigned long& count, RyxIngestStorageParams params,
                                        bool forceSubmit) {
    RecordRyxIngestCall("storage", CallText({std::to_string(subCategory), std::to_string(status), osError,
                                             errorDescription, std::to_string(type), std::to_string(count)},
                                            params, forceSubmit));
    Submit(subCategory, status, std::move(osError), std::move(errorDescription), type, count, std::move(params),
           forceSubmit);
}

void RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory subCategory, RyxStatusCode status,
                                        std::string osError, const std::string& errorDescription,
                                        const RyxIngestEventType& type, RyxIngestStorageParams params,
                                        bool forceSubmit) {
    if (osError.empty()) osError = status == RyxSuccess ? "0" : "-1";
    SubmitEvent(subCategory, status, std::move(osError), errorDescription, RyxIngestEventType(type), 1UL,
                std::move(params), forceSubmit);
}

void RyxIngestStorageEvent::SubmitEvent(RyxIngestStorageOp op, std::string osError, bool failed,
                                        RyxIngestStorageParams params, bool forceSubmit) {
    RecordRyxIngestCall("storage-op", CallText({std::to_string(op), osError, Flag(failed)}, params, forceSubmit));
    SubmitOperation(op, std::move(osError), SubCategoryOfOp(op), failed, std::move(params), forceSubmit);
}

void RyxIngestStorageEvent::SubmitEvent(RyxIngestStorageOp op, std::string osError,
                                        RyxIngestEventSubCategory subCategory, bool failed,
                                        RyxIngestStorageParams params, bool forceSubmit) {
    RecordRyxIngestCall("storage-op", CallText({std::to_string(op), osError, std::to_string(subCategory),
                                                Flag(failed)},
                                               params, forceSubmit));
    SubmitOperation(op, std::move(osError), subCategory, failed, std::move(params), forceSubmit);
}

void RyxIngestStorageEvent::SubmitEvent(const std::string& itemName, RyxIngestStorageOp op, std::string osError,
                                        bool failed, std::string errorDescription, RyxIngestStorageParams params,
                                        bool forceSubmit) {
    RecordRyxIngestCall("storage-item", CallText({itemName, std::to_string(op), osError, Flag(failed),
                                                  errorDescription},
                                                 params, forceSubmit));
    RyxIngestEventSubCategory subCategory;
    RyxStatusCode status;
    ClassifyItem(itemName, op, subCategory, status);
    if (!failed) {
        ReportSuccessEvent(subCategory, RyxIngestWorkflowStorage);
        return;
    }
    Submit(subCategory, status, std::move(osError), std::move(errorDescription), RyxIngestEventTypeFailure, 1,
           std::move(params), forceSubmit);
}

void RyxIngestStorageEvent::SubmitSuccessEvent(const RyxIngestEventSubCategory& subCategory,
                                               const unsigned long& count) {
    RecordRyxIngestCall("storage-success", {std::to_string(subCategory), std::to_string(count)});
    if (subCategory == 410 && count == 1) return;
    Submit(subCategory, RyxSuccess, "0", std::string(), RyxIngestEventTypeSuccess, count, RyxIngestStorageParams(),
           false);
}

}  // namespace tarvo::ryx::internal

#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "identity/frame/RyxHostRecords.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// The process-wide telemetry setting: who is signed in, the account type and
// the operating mode that decides whether events may be posted; and the
// wire text of every telemetry enumeration.
class RyxIngestConfig {
public:
    static RyxIngestConfig* GetInstance();

    std::string GetUserGuid() const;
    std::string GetAccountType() const;
    OperatingMode GetOperatingMode() const { return mOperatingMode.load(); }
    // Posting is allowed in modes 1 and 5 only.
    bool CanPostEvent() const;

    void UpdateRyxIngestConfig(const OperatingMode& mode);
    // Takes the user guid and account type from the profile's user-profile
    // text; a result without a profile text, or a text that is not JSON,
    // changes nothing.
    void UpdateRyxIngestConfig(const APIStatusResult<GetRyxProfileResult>& result);

    // The wire texts; a value outside its table gives that table's fallback
    // (with an error line for the family, subcategory and value).
    static std::string ConvertEnumToStr(const RyxIngestWorkflow& value);
    static std::string ConvertEnumToStr(const RyxIngestEventSubType& value);
    static std::string ConvertEnumToStr(const RyxIngestEventType& value);
    static std::string ConvertEnumToStr(const RyxIngestEventSubCategory& value);
    static std::string ConvertEnumToStr(const RyxIngestEventValue& value);
    static std::string ConvertEnumToStr(const OperatingMode& value);
    static std::string ConvertEnumToStr(const RyxIngestStorageOp& value);
    static std::string ConvertEnumToStr(const ZQDAndRyxWfInstalledStatus& value);
    static std::string ConvertEnumToStr(const RyxStorageLocation& value);

    static const char* const kComponentName;

    RyxIngestConfig(const RyxIngestConfig&) = delete;
    RyxIngestConfig& operator=(const RyxIngestConfig&) = delete;

private:
    RyxIngestConfig() = default;

    std::string mUserGuid;
    std::string mAccountType;
    std::atomic<OperatingMode> mOperatingMode{OperatingModeNone};

    static std::unique_ptr<RyxIngestConfig> sInstance;
    static std::mutex sInstanceMutex;
    static std::mutex sUpdateMutex;
};

}  // namespace tarvo::ryx::internal

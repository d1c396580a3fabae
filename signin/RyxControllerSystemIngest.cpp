#include <string>

#include "identity/frame/RYXLibFactory.h"
#include "identity/storage/DataStorageFs.h"
#include "identity/telemetry/RyxIngestStorageEvent.h"
#include "signin/RyxController.h"

// What kind of machine the controller runs on, reported once per start of
// profile updates as two storage telemetry records.

namespace tarvo::ryxcontroller {

namespace {
namespace ri = ryx::internal;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;
constexpr ri::RyxIngestEventSubCategory kPlatformIdSubCategory{50};
constexpr ri::RyxIngestEventSubCategory kMachineSubCategory{51};
constexpr ryx::RyxStatusCode kPlatformIdFailedStatus{501};
}  // namespace

void RyxController::SubmitSystemIngestEvents() {
    try {
        ri::RYXLibFactory* factory = ri::RYXLibFactory::GetInstance();
        long long errorCode = 0;
        std::string errorDescription;
        const std::string platformId = factory->GetPlatformID(errorCode, errorDescription);

        ri::RyxIngestStorageParams fileStore;
        const ri::DataStorageFs* fs = ri::DataStorageFs::GetInstance();
        fileStore.mContentAction = std::string("FS:") + (fs && fs->IsFeatureSupported() ? "1" : "0");
        if (errorCode == 0) {
            ri::RyxIngestStorageEvent::SubmitEvent(kPlatformIdSubCategory, ryx::RyxSuccess, "0", platformId,
                                                   ri::RyxIngestEventTypeSuccess, fileStore, false);
        } else {
            ri::RyxIngestStorageEvent::SubmitEvent(kPlatformIdSubCategory, kPlatformIdFailedStatus,
                                                   std::to_string(errorCode),
                                                   platformId + " | desc: " + errorDescription,
                                                   ri::RyxIngestEventTypeFailure, fileStore, false);
        }

        const std::string machine = std::string("Platform is ") +
                                    (factory->GetIsVirtualEnvironment() ? "Virtual" : "Not Virtual") +
                                    " | VDI: " + (factory->GetEnableVDIMarkerExists() ? "1" : "0");
        ri::RyxIngestStorageEvent::SubmitEvent(kMachineSubCategory, ryx::RyxSuccess, "0",
                                               machine + " | PID: " + platformId, ri::RyxIngestEventTypeSuccess,
                                               ri::RyxIngestStorageParams(), false);
        // The device id goes only into the record, never into the log.
        ri::RyxLog(ri::RyxLogInfo, kComponent, "SubmitSystemIngestEvents: %s", machine.c_str());
    } catch (...) {
        try {
            ri::RyxLog(ri::RyxLogError, kComponent, "SubmitSystemIngestEvents: the report failed");
        } catch (...) {
        }
    }
}

}  // namespace tarvo::ryxcontroller

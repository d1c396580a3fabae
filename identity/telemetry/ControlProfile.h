#pragma once

#include <memory>
#include <string>

#include "identity/frame/RyxJson.h"
#include "identity/telemetry/AppUsageTrackingControl.h"
#include "identity/telemetry/LogControl.h"

namespace tarvo::ryx::internal {

// The control record of the services' profile answers: the log and
// usage-tracking settings, and the throttling limits, external-browser
// switch and keychain routing that it hands on. Used on the thread that
// handles profile answers; no lock of its own.
class ControlProfile {
public:
    // Reads the record. A member of the wrong type resets the record with one
    // error line; what earlier members already applied stays. No exception
    // of the JSON library leaves it.
    void Deserialize(Json::Value& control);
    void Reset();
    // Writes the log settings to the log-control file of the application id,
    // only when that id is the one the SDK was configured with: the id comes
    // from the server and names a file.
    void SaveLogControl();

    const std::string& GetAppId() const { return mAppId; }
    std::shared_ptr<const LogControl> GetLogControl() const { return mLogControl; }
    std::shared_ptr<const AppUsageTrackingControl> GetUsageTrackingControl() const { return mUsageTracking; }
    bool IsExternalBrowserAuthDisabled() const { return mExternalBrowserAuthDisabled; }

private:
    std::string mAppId;
    std::shared_ptr<const AppUsageTrackingControl> mUsageTracking;
    std::shared_ptr<const LogControl> mLogControl;
    bool mExternalBrowserAuthDisabled = false;
    const std::string mComponentName = RyxServerSettingsConstants::kControlProfileComponent;
};

}  // namespace tarvo::ryx::internal

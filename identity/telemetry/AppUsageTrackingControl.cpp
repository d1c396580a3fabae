/*
 * Reads two flags and a list of strings from the server's usage-tracking object, all or nothing: a
 * failed conversion puts the members back to false, false and empty.
 */
#include "identity/telemetry/AppUsageTrackingControl.h"

#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"

namespace tarvo::ryx::internal {

void AppUsageTrackingControl::Deserialize(Json::Value& usage) {
    using K = RyxServerSettingsConstants;
    try {
        // JsonCpp's conversions throw LogicError for a type they cannot convert, such as an object
        // among the list's items.
        mFirstFlag = usage.get(K::kUsageFirstFlag, false).asBool();
        mSecondFlag = usage.get(K::kUsageSecondFlag, false).asBool();
        const Json::Value list = usage.get(K::kUsageList, Json::Value());
        if (list.isArray())
            for (const Json::Value& item : list) mList.push_back(item.asString());
    } catch (const Json::LogicError& error) {
        mFirstFlag = false;
        mSecondFlag = false;
        mList.clear();
        RyxLog(RyxLogError, K::kUsageTrackingComponent, "Usage tracking not read: %s", error.what());
    }
}

}  // namespace tarvo::ryx::internal

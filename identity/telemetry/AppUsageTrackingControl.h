#pragma once

#include <string>
#include <vector>

#include "identity/frame/RyxJson.h"

namespace tarvo::ryx::internal {

// The server's usage-tracking settings; kept with the control record, read
// by nothing else in the SDK.
class AppUsageTrackingControl {
public:
    // A member of the wrong type gives false, false and an empty list, with one error line.
    void Deserialize(Json::Value& usage);

    bool GetFirstFlag() const { return mFirstFlag; }
    bool GetSecondFlag() const { return mSecondFlag; }
    const std::vector<std::string>& GetList() const { return mList; }

private:
    bool mFirstFlag = false;
    bool mSecondFlag = false;
    std::vector<std::string> mList;
};

}  // namespace tarvo::ryx::internal

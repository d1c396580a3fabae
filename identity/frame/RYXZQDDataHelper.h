#pragma once

#include <cstdint>
#include <string>

#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// The desktop application's device id, read once when the helper is made.
class RYXZQDDataHelper {
public:
    // Reads the device id at once.
    RYXZQDDataHelper();

    // 1 in the shut-down state or without the factory's helper; otherwise the
    // helper's status with its id in id (id unchanged on 1).
    static uint32_t GetZQDDeviceID(std::string& id);

    // The first 38 characters of "<user application data>/Tarvo/AMBREL/temp_lbs_wid"
    // with status 0; status 1 (id kept) when the file is missing, unreadable or shorter.
    void InitZQDDeviceID();

    const std::string& DeviceId() const { return mDeviceId; }
    int32_t Status() const { return mStatus; }

    static const char* const kDeviceIdRelativePath;  // "/Tarvo/AMBREL/temp_lbs_wid"
    static constexpr size_t kDeviceIdLength = 38;

private:
    std::string mDeviceId;
    int32_t mStatus = 255;  // not read yet
    RyxIngestStorageParams mStorageParams;
};

}  // namespace tarvo::ryx::internal

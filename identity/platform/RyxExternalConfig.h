#pragma once

#include <cstdint>
#include <string>

#include "identity/frame/RyxFileLocations.h"

namespace tarvo::ryx::internal {

// The property-list domains of the machine-wide SDK configuration
// ("<root>/Library/Preferences/<domain>.plist") and of the user's preferences
// ("<home>/Library/Preferences/<domain>.plist").
extern const char* const kRyxConfigurationDomain;
extern const char* const kRyxUserPreferencesDomain;
// The user preference of the synchronised sign-in.
extern const char* const kRyxSyncAuthEntry;  // "SyncAuth"

// The text of one machine-wide configuration value: a string its text, true
// "1", false "0", a number its digits; "" when the file, the entry or a
// usable value is missing. 0, or 1 on an unexpected failure (value empty).
uint32_t GetConfigValueFromRegOrPlist(RYXExternalConfigKeys key, std::string& value);

class RYXExternalConfigSetting {
public:
    // True when the key's value reads and is exactly "1".
    static bool IsMarkerEnabled(RYXExternalConfigKeys key);
    // Sign-in in the system browser.
    static bool IsExternalBrowserAuthEnabled();
};

// The user's "SyncAuth" preference: 0 with enabled set from the entry; 1
// with enabled false when the file, its dictionary or the entry is missing.
uint32_t EnableSyncAuthMarkerExists(bool& enabled);
// No virtual-desktop marker on this platform: always 0 and false.
uint32_t EnableVDIMarkerExists(bool& exists);

}  // namespace tarvo::ryx::internal

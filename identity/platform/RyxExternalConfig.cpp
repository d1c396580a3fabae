#include "identity/platform/RyxExternalConfig.h"

#include <exception>

#include "identity/frame/RyxLog.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/RyxPlistValues.h"
#include "identity/platform/StringUtils.h"
#include "platform/PlatformSettings.h"
#include "platform/PropertyList.h"

namespace tarvo::ryx::internal {

const char* const kRyxConfigurationDomain = "com.tarvo.ryx.configuration";
const char* const kRyxUserPreferencesDomain = "com.tarvo.ryx.preferences";
const char* const kRyxSyncAuthEntry = "SyncAuth";

namespace {

constexpr const char* kComponent = "OSUtils";

std::string machineConfigurationPath() {
    return platform::PlatformSettings::get().underRoot("/Library/Preferences") + "/" +
           kRyxConfigurationDomain + ".plist";
}

}  // namespace

uint32_t GetConfigValueFromRegOrPlist(RYXExternalConfigKeys key, std::string& value) {
    value.clear();
    try {
        const std::string entry = ConvertEnumToString(key);
        platform::PlistValue root;
        if (!entry.empty() && platform::PropertyList::readFile(machineConfigurationPath(), root)) {
            const platform::PlistValue* found = root.get(entry);
            std::string text;
            if (found && PlistConfigText(*found, text)) {
                StringUtils::UTF8ToNative(text, value);
                return 0;
            }
        }
        RyxLog(RyxLogInfo, kComponent, "Configuration value not set, status 0, value '%s'", value.c_str());
        return 0;
    } catch (const std::exception& e) {
        value.clear();
        RyxLog(RyxLogError, kComponent, "Failed to read the configuration value: %s", e.what());
        RyxLog(RyxLogInfo, kComponent, "Configuration value not read, status 1, value '%s'", value.c_str());
        return 1;
    }
}

bool RYXExternalConfigSetting::IsMarkerEnabled(RYXExternalConfigKeys key) {
    std::string value;
    if (GetConfigValueFromRegOrPlist(key, value) != 0) return false;
    return value == "1";
}

bool RYXExternalConfigSetting::IsExternalBrowserAuthEnabled() {
    return IsMarkerEnabled(RYXExternalConfigKeyExternalBrowserAuth);
}

uint32_t EnableSyncAuthMarkerExists(bool& enabled) {
    enabled = false;
    try {
        std::string home;
        if (!GetUserFolder(home)) return 1;
        platform::PlistValue root;
        const std::string path = home + "/Library/Preferences/" + kRyxUserPreferencesDomain + ".plist";
        if (!platform::PropertyList::readFile(path, root) || !root.isDictionary()) return 1;
        const platform::PlistValue* entry = root.get(kRyxSyncAuthEntry);
        bool flag = false;
        if (!entry || !PlistBoolValue(*entry, flag)) return 1;
        enabled = flag;
        return 0;
    } catch (...) {
        enabled = false;
        return 1;
    }
}

uint32_t EnableVDIMarkerExists(bool& exists) {
    exists = false;
    return 0;
}

}  // namespace tarvo::ryx::internal

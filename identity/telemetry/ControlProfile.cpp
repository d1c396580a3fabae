/*
 * Takes the server's control record apart, keeps the log and usage-tracking settings, and hands
 * throttling limits, browser switch and keychain route to process-wide singletons. Members are
 * applied as they are read, and the log settings are written to disk on the way if the record's
 * application id matches the configured one.
 */
#include "identity/telemetry/ControlProfile.h"

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/FileHandlingUtils.h"
#include "identity/telemetry/LogControlFile.h"
#include "identity/telemetry/OzmThrottlingConfig.h"
#include "identity/telemetry/ServerConfiguredControlProfile.h"

namespace tarvo::ryx::internal {

namespace {

using K = RyxServerSettingsConstants;

// The application id the SDK was configured with; "" before SetConfig.
std::string ConfiguredAppId() {
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    const RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr;
    return settings ? settings->GetRYXAppId() : std::string();
}

}  // namespace

void ControlProfile::Deserialize(Json::Value& control) {
    try {
        // The id must be read ahead of the log settings, because SaveLogControl compares it and
        // builds the file name from it.
        mAppId = control.get(K::kAppId, "").asString();
        Json::Value usage = control.get(K::kUsageTracking, Json::Value());
        if (usage.isObject()) {
            auto settings = std::make_shared<AppUsageTrackingControl>();
            settings->Deserialize(usage);
            mUsageTracking = std::move(settings);
        }
        Json::Value logControl = control.get(K::kLogControl, Json::Value());
        if (logControl.isObject()) {
            auto settings = std::make_shared<LogControl>();
            settings->Deserialize(logControl);
            mLogControl = std::move(settings);
            SaveLogControl();
        }
        Json::Value throttling = control.get(K::kThrottling, Json::Value());
        if (throttling.isObject()) OzmThrottlingConfig::GetInstance()->DeserialiseAndReset(throttling);
        mExternalBrowserAuthDisabled = control.get(K::kExternalBrowserDisabled, false).asBool();
        ServerConfiguredControlProfile::GetInstance()->SetExternalBrowserAuthDisabled(mExternalBrowserAuthDisabled);
        // An absent mask reads as 0, which routes no keychain operation to the helper. A negative
        // number makes asUInt throw and ends in the catch block.
        const uint32_t mask = control.get(K::kKeychainRouteMask, 0u).asUInt();
        ServerConfiguredControlProfile::GetInstance()->SetKeychainRouteToRYXU(mask);
    } catch (const Json::LogicError& error) {
        Reset();
        RyxLog(RyxLogError, mComponentName.c_str(), "Control record not read, reset: %s", error.what());
    }
}

// Clears this object alone; what the singletons were given remains in force.
void ControlProfile::Reset() {
    mAppId.clear();
    mUsageTracking.reset();
    mLogControl.reset();
    mExternalBrowserAuthDisabled = false;
}

void ControlProfile::SaveLogControl() {
    RyxLog(RyxLogDebug, mComponentName.c_str(), "Saving the log control of \"%s\"", mAppId.c_str());
    if (mAppId.empty() || !mLogControl) return;
    // Before configuration the right side is "", but an empty mAppId has already returned above,
    // so two empty ids can never count as a match.
    if (mAppId != ConfiguredAppId()) {
        RyxLog(RyxLogError, mComponentName.c_str(), "Log control of another application id not saved");
        return;
    }
    std::string folder;
    if (GetTempPathForWritingLogs(folder) != 0 && folder.empty()) return;
    // The folder is not created here; without it nothing is written.
    if (!FileHandlingUtils::FolderExistsAtPath(folder)) return;
    std::string folderUtf8;
    std::string nativePath;
    if (!StringUtils::NativeToUTF8(folder, folderUtf8)) return;
    // The path is put together in UTF-8 and converted back to the native form for writing. A
    // failed conversion leaves the file unwritten.
    std::string path = folderUtf8;
    if (!FileHandlingUtils::AppendPath(path, LogControlFileName(mAppId)) ||
        !StringUtils::UTF8ToNative(path, nativePath))
        return;
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), mLogControl->ToJson());
    if (!FileHandlingUtils::WriteContentToFile(nativePath, text))
        RyxLog(RyxLogError, mComponentName.c_str(), "The log control file was not written");
}

}  // namespace tarvo::ryx::internal

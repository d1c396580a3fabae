#include <algorithm>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxSdkTiming.h"
#include "identity/net/HttpRequest.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/RyxExternalConfig.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/FileHandlingUtils.h"
#include "identity/telemetry/LogControlFile.h"
#include "signin/RyxController.h"
#include "signin/RyxLogFileAccess.h"
#include "signin/RyxLogUploadPolicy.h"

// The SDK's log files: kept few and small, and sent to the log service.

namespace tarvo::ryxcontroller {

namespace {

namespace ri = ryx::internal;
using Clock = std::chrono::steady_clock;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;

constexpr uint64_t kMaxLogFileKiB = 2000;
constexpr uint64_t kMaxLogFiles = 30;
// With the external switch of key 2.
constexpr uint64_t kSwitchedMaxLogFiles = 100;
constexpr uint64_t kSwitchedMaxLogFileBytes = 10240000;
constexpr uint64_t kFirstEarlyRunMs = 5000;
constexpr uint64_t kFirstEarlyRunWithoutSessionStartMs = 300000;

// Log lines name a file by its name only: its folder holds the user's home.
std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ShuttingDown() { return RyxController::sAppState.load() == 3; }

// A size in KiB as bytes; the largest count when it would not fit.
uint64_t KiBToBytes(uint64_t kiB) {
    return kiB > UINT64_MAX / 1024 ? UINT64_MAX : kiB * 1024;
}

}  // namespace

void RyxController::ReadLogPostingSettings() {
    const ri::RYXLibFactory* factory = ri::RYXLibFactory::GetInstance();
    const ri::RYXConfigSettings* settings = factory ? factory->GetRYXConfigSettings() : nullptr;
    std::string native;
    std::string folder;
    if (!settings || settings->GetRYXAppId().empty() || ri::GetTempPathForWritingLogs(native) != 0 ||
        !ri::StringUtils::NativeToUTF8(native, folder))
        return;

    std::string text;
    const bool present =
        logfiles::ReadRegularFile(folder + "/" + ri::LogControlFileName(settings->GetRYXAppId()), text);
    const LogPostingSettings read = LogPostingSettingsFromText(present ? &text : nullptr);
    mLogPostingMinUploadKiB = read.minUploadKiB;
    mLogPostingMaxUploadKiB = read.maxUploadKiB;
    mLogPostingIntervalMs = read.uploadIntervalMs;
    mLogPostingOnSessionStart = read.uploadOnSessionStart;
}

LogPostingSettings RyxController::GetLogPostingSettings() const {
    return {mLogPostingMinUploadKiB.load(), mLogPostingMaxUploadKiB.load(), mLogPostingIntervalMs.load(),
            mLogPostingOnSessionStart.load()};
}

void RyxController::RecurringLogPosting() {
    if (ShuttingDown()) return;
    ReadLogPostingSettings();
    const auto deadline = [](Clock::time_point now, uint64_t ms) {
        return ri::RyxSdkDeadline(now, ms, ri::RyxSdkTimeDivisor());
    };

    std::unique_lock<std::mutex> lock(mLogPostingMutex);
    const Clock::time_point start = Clock::now();
    mNextLogPostingTime =
        deadline(start, mLogPostingOnSessionStart.load() ? kFirstEarlyRunMs : kFirstEarlyRunWithoutSessionStartMs);
    mRegularLogPostingTime = deadline(start, mLogPostingIntervalMs.load());
    while (!ShuttingDown()) {
        Clock::time_point now = Clock::now();
        if (now >= mRegularLogPostingTime) {
            mRegularLogPostingTime = deadline(now, mLogPostingIntervalMs.load());
            if (!PostLogFile(mLogPostingMinUploadKiB.load(), kMaxLogFileKiB, kMaxLogFiles))
                ri::RyxLog(ri::RyxLogInfo, kComponent, "RecurringLogPosting: the regular upload run ended early");
        }
        now = Clock::now();
        if (!ShuttingDown() && now >= mNextLogPostingTime) {
            mNextLogPostingTime = deadline(now, mLogPostingEarlyPeriodMs.load());
            if (!PostLogFile(mLogPostingMaxUploadKiB.load(), kMaxLogFileKiB, kMaxLogFiles))
                ri::RyxLog(ri::RyxLogInfo, kComponent, "RecurringLogPosting: the early upload run ended early");
        }
        const Clock::time_point nearer = std::min(mNextLogPostingTime, mRegularLogPostingTime);
        mLogPostingCondition.wait_until(lock, nearer, [this] {
            return ShuttingDown() || Clock::now() >= std::min(mNextLogPostingTime, mRegularLogPostingTime);
        });
    }
}

bool RyxController::PostLogFile(uint64_t thresholdKiB, uint64_t maxFileKiB, uint64_t maxFiles) {
    uint64_t maxFileBytes = KiBToBytes(maxFileKiB);
    if (ri::RYXExternalConfigSetting::IsMarkerEnabled(ri::RYXExternalConfigKeyControllerSwitch)) {
        maxFiles = kSwitchedMaxLogFiles;
        maxFileBytes = kSwitchedMaxLogFileBytes;
    }
    if (ShuttingDown()) return true;

    const std::vector<std::string> allVersions = mService->GetExistingLogFilesListAllVersions();
    if (allVersions.size() > maxFiles) {
        const size_t surplus = allVersions.size() - maxFiles;
        ri::RyxLog(ri::RyxLogInfo, kComponent, "PostLogFile: %zu log files over the limit are deleted", surplus);
        for (size_t i = 0; i < surplus; ++i) {
            if (ShuttingDown()) return false;
            logfiles::RemoveRegularFile(allVersions[i]);
        }
    }

    const std::vector<std::string> current = mService->GetExistingLogFilesList();
    if (current.empty()) return true;
    struct Candidate {
        std::string path;
        uint64_t size;
    };
    std::vector<Candidate> candidates;
    uint64_t total = 0;
    for (const std::string& path : current) {
        if (ShuttingDown()) return false;
        long long size = 0;
        if (!logfiles::RegularFileSize(path, size) || size < 0) {
            ri::RyxLog(ri::RyxLogError, kComponent, "PostLogFile: the size of %s cannot be read", NameOf(path).c_str());
            continue;
        }
        if (static_cast<uint64_t>(size) > maxFileBytes) {
            ri::RyxLog(ri::RyxLogError, kComponent, "PostLogFile: %s holds %lld bytes, more than %llu; deleted",
                       NameOf(path).c_str(), size, static_cast<unsigned long long>(maxFileBytes));
            logfiles::RemoveRegularFile(path);
            continue;
        }
        if (RyxService::IsFileMarkedAsUploaded(path)) continue;
        candidates.push_back({path, static_cast<uint64_t>(size)});
        total += static_cast<uint64_t>(size);
    }
    if (total < KiBToBytes(thresholdKiB)) return true;

    std::string token;
    const ryx::APIStatusResult<std::string> cached = mService->RequestCachedAccessToken();
    if (!cached.status && !cached.value.empty()) {
        token = cached.value;
    } else {
        ri::RyxLog(ri::RyxLogError, kComponent, "PostLogFile: no cached access token (status %d)",
                   cached.status.value());
        const auto fresh = mService->RequestAccessToken(true);
        if (!fresh.status && fresh.value && !fresh.value->GetAccessToken().empty())
            token = ParseAccessToken(fresh.value->GetAccessToken());
        else
            ri::RyxLog(ri::RyxLogError, kComponent, "PostLogFile: no access token (status %d)", fresh.status.value());
    }
    if (token.empty()) return true;

    for (Candidate& candidate : candidates) {
        if (ShuttingDown()) return false;
        if (candidate.size == 0) continue;
        std::string content;
        if (!logfiles::ReadRegularFile(candidate.path, content)) {
            ri::RyxLog(ri::RyxLogError, kComponent, "PostLogFile: %s cannot be read", NameOf(candidate.path).c_str());
            continue;
        }
        ri::HttpRestResponseData answer;
        mService->PostLogContent(content, token, answer);
        const int code = answer.mHttpCode == 65535 ? -1 : static_cast<int>(answer.mHttpCode);
        switch (ClassifyLogUploadAnswer(code)) {
            case LogUploadAnswer::Sent:
                RyxService::MarkFileAsUploaded(candidate.path);
                break;
            case LogUploadAnswer::TooLarge:
                ri::RyxLog(ri::RyxLogError, kComponent, "PostLogFile: %s refused as too large; not offered again",
                           NameOf(candidate.path).c_str());
                RyxService::MarkFileAsUploaded(candidate.path);
                break;
            case LogUploadAnswer::Unauthorized:
                ri::RyxLog(ri::RyxLogError, kComponent, "PostLogFile: the log service refused the access token");
                return false;
            case LogUploadAnswer::Failed:
                ri::RyxLog(ri::RyxLogError, kComponent, "PostLogFile: %s not sent (HTTP %d); kept for the next run",
                           NameOf(candidate.path).c_str(), code);
                break;
        }
    }
    return true;
}

}  // namespace tarvo::ryxcontroller

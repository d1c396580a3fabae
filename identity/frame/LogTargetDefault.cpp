#include "identity/frame/LogTargetDefault.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "identity/frame/SecureClock.h"
#include "identity/platform/NamedThread.h"
#include "identity/platform/OSUtils.h"
#include "identity/storage/FileHandlingUtils.h"
#include "platform/FdIO.h"

namespace tarvo::ryx::internal {

namespace {

// The file that rotation spares below 2 MiB.
const char kDefaultLogName[] = "RYXClientDefault.log";
const long long kDefaultLogRotationSize = 2097152;
const long long kRotationSize = 102400;
const char kCodecExtraKey[] = "ExtraInfo";

bool FileSize(int fd, long long& size) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    size = static_cast<long long>(st.st_size);
    return true;
}

}  // namespace

LogTargetDefault::LogTargetDefault(const std::string& identifier) {
    setDefaultValues();
    setIdentifier(identifier);
}

LogTargetDefault::~LogTargetDefault() { CloseStream(); }

bool LogTargetDefault::SetStreamHandle() {
    CloseStream();
    mStream = OpenLogFile(mLogFilePath);
    return mStream >= 0;
}

bool LogTargetDefault::SetStreamPath() {
    std::string path;
    if (GetTempPathForWritingLogs(path) != 0 && path.empty()) return false;
    if (!FileHandlingUtils::AppendPath(path, mFileName)) return false;
    mLogFilePath = path;
    return true;
}

bool LogTargetDefault::onRegisterTarget() {
    if (!mEnabled) return false;
    if (mLogFilePath.empty() && !SetStreamPath()) return false;
    if (!SetStreamHandle()) return false;
    mSegmentStart = mLastLineTime = SecureClock::GetCurrentTimestamp(0) / 1000;
    {
        std::lock_guard<std::mutex> lock(mWriteMutex);
        SegmentLogFile();
    }
    mRegistered = true;
    return true;
}

bool LogTargetDefault::onUnregisterTarget() {
    std::lock_guard<std::mutex> lock(mWriteMutex);
    CloseStream();
    mRegistered = false;
    return true;
}

void LogTargetDefault::RotateIfDue(bool timeOnly) {
    if (mLastLineTime < mSegmentStart ||
        mLastLineTime - mSegmentStart < static_cast<unsigned long long>(mTimeSegment))
        return;
    long long size = 0;
    if (!timeOnly && (!FileSize(mStream, size) || size < kRotationSize)) return;
    if (SegmentLogFile()) mSegmentStart = mLastLineTime;
}

bool LogTargetDefault::writeLog(Log_Level level, const char* sessionId, const char*, const char* subDomain,
                                const char* component, const char* errorId, const char*, const char* format,
                                va_list* args, unsigned long long timestamp) {
    if (mLevel > level) return true;
    if (!format) return false;
    std::lock_guard<std::mutex> lock(mWriteMutex);
    RotateIfDue(false);
    char buffer[4096];
    std::string message;
    if (args) {
        buffer[0] = '\0';
        getLogMessage(buffer, sizeof buffer, format, args);
        message = buffer;
    } else {
        message = format;
    }
    return WriteStream(formatLog(sessionId, subDomain, component, errorId, std::move(message), timestamp));
}

bool LogTargetDefault::writeCodec(const char* sessionId, const char* codecId, const char* deviceId,
                                  const char* osUserId, const char* extra) {
    std::lock_guard<std::mutex> lock(mWriteMutex);
    RotateIfDue(true);
    WriteStream(formatCodec(sessionId, codecId, deviceId, osUserId, extra));
    return true;
}

bool LogTargetDefault::WriteStream(const std::string& line) {
    if (mStream < 0) return false;
    const std::string text = line + "\n";
    return platform::WriteAll(mStream, text.data(), text.size());
}

std::string LogTargetDefault::getTimeStr(unsigned long long timestamp) {
    if (timestamp == 0) timestamp = SecureClock::GetCurrentTimestamp(0);
    const time_t seconds = static_cast<time_t>(timestamp / 1000);
    mLastLineTime = static_cast<unsigned long long>(seconds);
    tm local{};
    localtime_r(&seconds, &local);
    char date[64] = {};
    char offset[16] = {};
    strftime(date, sizeof date, "%Y-%m-%dT%X", &local);
    strftime(offset, sizeof offset, "%z", &local);
    char text[96];
    std::snprintf(text, sizeof text, "%s:%03u%s", date, static_cast<unsigned>(timestamp % 1000), offset);
    return text;
}

unsigned long long LogTargetDefault::getCurrentThreadID() { return GetCurrentThreadSystemId(); }

std::string LogTargetDefault::RedactMessage(std::string message) {
    if (message.size() >= 3) {
        const size_t first = message.find("eyJ");
        if (first != std::string::npos && message.find(".eyJ", first) != std::string::npos)
            message = "Found access/device token. Log skipped.";
    }
    if (message.size() >= 9) {
        std::string lower = message;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("password=") != std::string::npos) message = "Log skipped.";
    }
    return message;
}

std::string LogTargetDefault::formatLog(const char* sessionId, const char* subDomain, const char* component,
                                        const char* errorId, std::string message, unsigned long long timestamp) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.emplace_back("SessionID", sessionId ? sessionId : "");
    pairs.emplace_back("Timestamp", getTimeStr(timestamp));
    pairs.emplace_back("ThreadID", std::to_string(getCurrentThreadID()));
    pairs.emplace_back("Component", std::string(subDomain ? subDomain : "") + "_" + (component ? component : ""));
    if (errorId && *errorId) pairs.emplace_back("ErrorID", errorId);
    message = RedactMessage(std::move(message));
    if (!message.empty()) pairs.emplace_back("Description", "\"" + message + "\"");
    return getFormattedLogfromKeyValuePairs(pairs);
}

std::string LogTargetDefault::formatCodec(const char* sessionId, const char* codecId, const char* deviceId,
                                          const char* osUserId, const char* extra) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.emplace_back("SessionID", sessionId ? sessionId : "");
    pairs.emplace_back("Timestamp", getTimeStr(0));
    pairs.emplace_back("ThreadID", std::to_string(getCurrentThreadID()));
    pairs.emplace_back("CodecID", codecId ? codecId : "");
    pairs.emplace_back("DeviceID", deviceId ? deviceId : "");
    pairs.emplace_back("OSUserID", osUserId ? osUserId : "");
    if (extra && *extra) pairs.emplace_back(kCodecExtraKey, extra);
    return getFormattedLogfromKeyValuePairs(pairs);
}

std::string LogTargetDefault::getFormattedLogfromKeyValuePairs(
    const std::vector<std::pair<std::string, std::string>>& pairs) const {
    std::string line;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) line += mSeparator;
        line += pairs[i].first + "=" + pairs[i].second;
    }
    return line;
}

bool LogTargetDefault::SegmentLogFile() {
    long long size = 0;
    if (!FileSize(mStream, size)) return false;
    if (size == 0) return true;
    if (mLogFilePath.find(kDefaultLogName) != std::string::npos && size < kDefaultLogRotationSize) return false;
    // The copy is read from the open file, never from its path again.
    std::string rotated = mLogFilePath;
    FileHandlingUtils::AppendTimeStampToFile(rotated);
    platform::OwnedFd out(OpenOrCreateFile(rotated, O_WRONLY, 0600, true));
    if (out.get() < 0) return false;
    char buffer[65536];
    bool copied = true;
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(mStream, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            copied = false;
            break;
        }
        if (n == 0) break;
        if (!platform::WriteAll(out.get(), buffer, static_cast<size_t>(n))) {
            copied = false;
            break;
        }
        offset += n;
    }
    if (!copied) {
        ::unlink(rotated.c_str());
        return false;
    }
    return cleanFile();
}

bool LogTargetDefault::cleanFile() { return mStream >= 0 && ftruncate(mStream, 0) == 0; }

}  // namespace tarvo::ryx::internal

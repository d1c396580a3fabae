#include "utils/logging/LogTargetDefault.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "platform/PlatformSettings.h"
#include "utils/FileUtils.h"
#include "utils/LocalizationUtils.h"
#include "utils/OSUtils.h"
#include "utils/logging/LogLevel.h"
#include "utils/logging/LogTargetDefaultUtils.h"

namespace ambrel {

namespace {

const char* kTokenSkipped = "Found access/device token. Log skipped.";
constexpr int64_t kSegmentCheckSeconds = 900;
constexpr int kWriterLockProject = 11;

inline const char* orEmpty(const char* s) { return s ? s : ""; }

// A signed access or device token: "eyJ", and later ".eyJ".
bool looksLikeToken(const std::string& message) {
    size_t first = message.find("eyJ");
    return first != std::string::npos && message.find(".eyJ", first) != std::string::npos;
}

// Values that message data carry Base64-encoded (core/MessageData: the
// attribute encoding="base64" on their element) are masked as "****" wherever
// they stand, as written and escaped inside another document (an envelope, a
// JSON text): the masking of credential tags cannot see into them.
bool skipOneOf(const std::string& text, size_t& at, std::initializer_list<const char*> forms) {
    for (const char* form : forms) {
        const size_t length = std::strlen(form);
        if (text.compare(at, length, form) == 0) {
            at += length;
            return true;
        }
    }
    return false;
}

void maskEncodedValues(std::string& text) {
    const auto quote = {"&quot;", "\\\"", "\"", "'"};
    const auto tagEnd = {"&amp;gt;", "&gt;", ">", "\\u003e"};
    const char* marker = "encoding=";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        at += std::strlen(marker);
        if (!skipOneOf(text, at, quote) || !skipOneOf(text, at, {"base64"}) || !skipOneOf(text, at, quote) ||
            !skipOneOf(text, at, tagEnd))
            continue;
        size_t end = at;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                     text[end] == '+' || text[end] == '/' || text[end] == '='))
            ++end;
        if (end > at) text.replace(at, end - at, "****");
    }
}

// Entries below folder, relative to it; symbolic links to folders are not entered.
void walkFolder(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
    DIR* dir = opendir((prefix.empty() ? folder : folder + "/" + prefix).c_str());
    if (!dir) return;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string rel = prefix.empty() ? name : prefix + "/" + name;
        out.push_back(rel);
        struct stat st;
        if (lstat((folder + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walkFolder(folder, rel, out);
    }
    closedir(dir);
}

// Deletes folder/entry without following a link on the way: the folder may
// be changed by its owner while a root process prunes it.
void removeEntry(const std::string& folder, const std::string& entry) {
    int dirFd = openLogFolder(folder);
    if (dirFd < 0) return;
    size_t start = 0;
    for (size_t slash = entry.find('/'); slash != std::string::npos; slash = entry.find('/', start)) {
        int next = openat(dirFd, entry.substr(start, slash - start).c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dirFd);
        if (next < 0) return;
        dirFd = next;
        start = slash + 1;
    }
    std::string last = entry.substr(start);
    struct stat st;
    if (fstatat(dirFd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        unlinkat(dirFd, last.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
    }
    close(dirFd);
}

}  // namespace

LogTargetDefault::LogTargetDefault(const char* identifier) {
    setIdentifier(identifier);
    int major = 0, minor = 0, patch = 0;
    if (utilGetCurrentOSVersion(major, minor, patch) && major < 11 && minor < 6) threadIds_ = false;
    initializeXMLTagNameList();
    initializeHeader();
}

LogTargetDefault::~LogTargetDefault() {
    if (writerLock_) {
        writerLock_->finalize();
        writerLock_.reset();
    }
    closeStream();
}

void LogTargetDefault::initializeXMLTagNameList() {
    maskedTags_ = {"proxyusername", "proxy-user", "proxyuser", "user",     "username",
                   "proxy-password", "proxypassword", "password", "proxypass", "userauthenticationtoken",
                   // the one-time code of a finished sign-in
                   "code"};
}

void LogTargetDefault::initializeHeader() {
    headerTitle_ = std::string(78, '*');
    headerFooter_ = std::string(78, '*');
    AMBRELUtils::OSUtils::OSBitness bitness = AMBRELUtils::OSUtils::kBitness64;
    AMBRELUtils::OSUtils::GetCurrentOSBitness(bitness);
    AMBRELUtils::OSUtils::OSVersion version;
    AMBRELUtils::OSUtils::GetCurrentOSVersion(version);
    std::string name, dotted;
    AMBRELUtils::OSUtils::GetCurrentOSName(version, name);
    AMBRELUtils::OSUtils::GetOSVersionStringFromOSVersion(version, dotted);
    headerFields_["Bit: "] = std::to_string(static_cast<int>(bitness));
    std::string locale;
    AMBRELUtils::LocalizationUtils::GetOSLocale(locale);
    headerFields_["OS Locale: "] = locale;
    headerFields_["OS Name: "] = name;
    headerFields_["OS Version: "] = dotted;
    // The lookup makes missing folders: without an Applications folder there
    // is no desktop application to name, and nothing is created for the header.
    std::string suite;
    if (folderExitsAtPath(platform::PlatformSettings::get().underRoot("/Applications")) &&
        AMBRELUtils::FileUtils::GetDirectoryPath(37, suite)) {
        std::string app = suite;
        std::string orvelVersion;
        if (AMBRELUtils::FileUtils::AppendPath(app, "Orvel/Lumenfield.app") && folderExitsAtPath(app) &&
            AMBRELUtils::FileUtils::getApplicationVersion(app, orvelVersion)) {
            headerFields_["Orvel Version: "] = orvelVersion;
        }
    }
}

bool LogTargetDefault::SetStreamHandle(int& stream) {
    if (!prepareLogPathForWrite(path_)) return false;
    if (stream >= 0) {
        close(stream);
        stream = -1;
    }
    bool created = false;
    stream = openLogFile(path_, false, created);
    return stream >= 0;
}

bool LogTargetDefault::onRegisterTarget() {
    std::lock_guard<std::recursive_mutex> threads(threadMutex_);
    if (!fileUsable_) return false;
    if (path_.empty() && !SetStreamPath(fileName_.c_str())) return false;
    if (!SetStreamHandle(stream_)) return false;
    if (!writerLock_) {
        writerLock_ = std::make_unique<BinaryLock>();
        writerLock_->create(path_, kWriterLockProject);
    }
    segmentCheckTime_ = lastLineTime_ = static_cast<int64_t>(::time(nullptr));
    if (writerLock_->wait()) {
        SegmentLogFile(true);
        writerLock_->release();
    }
    streamOpen_ = true;
    return true;
}

bool LogTargetDefault::onUnregisterTarget() {
    std::lock_guard<std::recursive_mutex> threads(threadMutex_);
    closeStream();
    if (writerLock_) {
        writerLock_->finalize();
        writerLock_.reset();
    }
    streamOpen_ = false;
    return true;
}

bool LogTargetDefault::writeLog(int level, const char* sessionId, const char* domain, const char* subDomain,
                                const char* component, const char* extra1, const char* extra2,
                                const char* format, va_list* arguments, int64_t timeMs, bool lock) {
    if (level_ > level) return true;
    std::lock_guard<std::recursive_mutex> threads(threadMutex_);
    if (lock) {
        if (!writerLock_ || !writerLock_->wait()) return true;
        if (lastLineTime_ - segmentCheckTime_ >= kSegmentCheckSeconds && SegmentLogFile(true)) {
            segmentCheckTime_ = lastLineTime_;
        }
    }
    if (headerPending_) logHeader(30, sessionId, domain, subDomain, component, nullptr, false);
    std::string message;
    if (arguments) {
        char buffer[4096];
        buffer[0] = '\0';
        getLogMessage(buffer, sizeof buffer, orEmpty(format), arguments);
        message = buffer;
    } else {
        message = orEmpty(format);
    }
    std::string line;
    formatLog(timeMs, level, sessionId, domain, subDomain, component, extra1, extra2, message, line);
    WriteStream(line.c_str());
    if (lock) writerLock_->release();
    return true;
}

void LogTargetDefault::formatLog(int64_t timeMs, int level, const char* sessionId, const char* domain,
                                 const char* subDomain, const char* component, const char* extra1,
                                 const char* extra2, const std::string& message, std::string& line) {
    std::string text;
    if (looksLikeToken(message)) {
        text = kTokenSkipped;
        level = WARN;
    } else {
        hideDataOfXMLTag(message.c_str(), text);
    }
    char timeText[256];
    getTimeStr(timeMs, timeText);
    const std::string& sep = separator_;
    line += timeText;
    line += sep + "[" + getLogLevelString(level) + "]";
    for (const char* field : {sessionId, domain, subDomain, component, extra1, extra2}) {
        line += sep;
        line += orEmpty(field);
    }
    line += sep + getCurrentThreadID();
    line += sep + std::to_string(static_cast<unsigned long>(geteuid()));
    line += sep + text;
}

void LogTargetDefault::getTimeStr(int64_t timeMs, char* buffer) {
    time_t seconds;
    long millis;
    if (timeMs != 0) {
        seconds = static_cast<time_t>(timeMs / 1000);
        millis = static_cast<long>(timeMs % 1000);
    } else {
        struct timeval now;
        getCurrentTime(now);
        seconds = now.tv_sec;
        millis = static_cast<long>(now.tv_usec / 1000);
    }
    lastLineTime_ = static_cast<int64_t>(seconds);
    struct tm tmv;
    char text[200] = "";
    if (localtime_r(&seconds, &tmv)) strftime(text, sizeof text, "%x %X", &tmv);
    std::snprintf(buffer, 256, "%s:%03ld", text, millis);
}

std::string LogTargetDefault::getCurrentThreadID() const {
    if (!threadIds_) return "";
    return std::to_string(static_cast<int32_t>(syscall(SYS_gettid)));
}

std::string LogTargetDefault::getLogLevelString(int level) { return LevelText(level); }

void LogTargetDefault::hideDataOfXMLTag(const char* message, std::string& out) const {
    out = orEmpty(message);
    std::string lower = out;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const std::string& name : maskedTags_) {
        const std::string open = "<" + name + ">";
        const std::string close = "</" + name + ">";
        size_t start = lower.find(open);
        size_t end = lower.find(close);
        if (start == std::string::npos || end == std::string::npos) continue;
        if (end <= start + open.size()) continue;
        hideDataOfXMLTagHelper(out, start, end, open.size());
        hideDataOfXMLTagHelper(lower, start, end, open.size());
    }
    maskEncodedValues(out);
}

void LogTargetDefault::hideDataOfXMLTagHelper(std::string& text, size_t start, size_t end, size_t openLength) {
    size_t from = start + openLength;
    text.replace(from, end - from, "****");
}

void LogTargetDefault::logHeader(int level, const char* sessionId, const char* domain, const char* subDomain,
                                 const char* component, const stLogHeader* header, bool lock) {
    std::lock_guard<std::recursive_mutex> threads(threadMutex_);
    headerPending_ = false;
    const std::string* title = &headerTitle_;
    const std::map<std::string, std::string>* fields = &headerFields_;
    const std::string* footer = &headerFooter_;
    if (header && header->merge) {
        if (!header->title.empty()) headerTitle_ = header->title;
        for (const auto& f : header->fields) headerFields_[f.first] = f.second;
        if (!header->footer.empty()) headerFooter_ = header->footer;
    } else if (header) {
        title = &header->title;
        fields = &header->fields;
        footer = &header->footer;
    }
    auto put = [&](const std::string& text) {
        writeLog(level, sessionId, domain, subDomain, component, nullptr, nullptr, text.c_str(), nullptr, 0, lock);
    };
    if (!title->empty()) put(*title);
    for (const auto& f : *fields) put(f.first + f.second);
    if (!footer->empty()) put(*footer);
}

void LogTargetDefault::WriteStream(const char* text) {
    if (stream_ < 0) return;
    std::string out = orEmpty(text);
    out += '\n';
    // One write per line: with O_APPEND no other writer lands inside it.
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = write(stream_, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

bool LogTargetDefault::SegmentLogFile(bool) {
    std::string folder = path_.substr(0, path_.find_last_of('/'));
    // Read only when it is a plain file: a FIFO of that name reads as nothing
    // instead of holding the writer lock for ever.
    char keep[10] = {0};
    int marker = openPlainFile(folder + "/qup.trace", O_RDONLY);
    if (marker >= 0) {
        size_t got = 0;
        while (got < 9) {
            ssize_t n = read(marker, keep + got, 9 - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        close(marker);
    }
    uint64_t size = 0;
    if (!getFileSize(path_, size)) return false;
    uint64_t limit = level_ == 10 ? 52428800ull : level_ == 20 ? 20971520ull : 15728640ull;
    if (size < limit) return true;
    headerPending_ = true;
    closeStream();
    std::string segment = path_;
    appendTimeStampToFile(segment);
    if (copyContentOfFileToFile(path_, segment, false)) cleanFile();
    bool result = SetStreamHandle(stream_);
    if (std::strcmp(keep, "keeplogs") != 0) removeLogFilesExceptLastN(4);
    return result;
}

bool LogTargetDefault::removeLogFilesExceptLastN(int n) {
    std::string stemPath = path_;
    removeFileExtension(stemPath);
    // The extension of the file name itself: a dotted folder name must not
    // make the current log look like a stray segment.
    std::string extension = path_.size() > stemPath.size() ? path_.substr(stemPath.size() + 1) : "";
    size_t slash = stemPath.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : stemPath.substr(0, slash);
    std::string stem = slash == std::string::npos ? stemPath : stemPath.substr(slash + 1);
    std::string current = stem + "." + extension;
    if (n < 1) return false;
    std::vector<std::string> prefixes;
    for (int i = 0; i < n; ++i) {
        std::string date;
        getOffSetDate(date, -i);
        prefixes.push_back(stem + " " + date);
    }
    std::vector<std::string> entries;
    walkFolder(folder, "", entries);
    std::vector<std::string> keepList;
    for (const std::string& entry : entries) {
        if (entry.compare(0, stem.size(), stem) != 0) continue;
        bool dated = std::any_of(prefixes.begin(), prefixes.end(),
                                 [&](const std::string& p) { return entry.compare(0, p.size(), p) == 0; });
        if (!dated && entry != current) {
            removeEntry(folder, entry);
        } else {
            keepList.push_back(entry);
        }
    }
    std::sort(keepList.begin(), keepList.end());
    size_t keepCount = static_cast<size_t>(n) + 1;
    for (size_t i = 0; i + keepCount < keepList.size(); ++i) removeEntry(folder, keepList[i]);
    return false;
}

}  // namespace ambrel

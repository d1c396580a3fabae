#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "download/engine/DLEStructs.h"
#include "download/engine/HTTPHeader.h"

// The engine's validated copy of a download's preferences, with what it
// derives from the address (host, path, port, scheme, file names).
class DLEPreference {
public:
    static constexpr uint64_t kMinSegmentSize = 0x10000;
    static constexpr uint64_t kMaxSegmentSize = 0x400000;
    static constexpr uint64_t kDefaultThreadCount = 12;

    DLEPreference();

    bool init(const DLEInputStruct* input);
    // Clamps and copies new preferences; always true.
    bool setPreference(const DLEPrefStruct& preferences);
    bool validateAndSetServerPath(const std::string& serverFullPath);
    bool validateAndSetServerPathForHeadCall(const std::string& serverFullPathForHeadCall);
    void constructCustomHTTPHeaders();
    const std::vector<HTTPHeader>& getCustomHTTPHeaders() const { return headers_; }
    // The quintor switch as downloads read it: taken from the record by
    // setPreference (never while running) and switched off by a communicator
    // while jobs on other threads read it, so apart from the record.
    bool quintorDownload() const { return quintorDownload_.load(); }
    void switchQuintorDownloadOff() { quintorDownload_ = false; }

    DLEPrefStruct prefs;
    std::string targetFolder;  // with "/" at the end unless empty
    std::string tempFileName;
    std::string targetFileName;
    std::string serverFullPath;
    std::string host;
    std::string path;  // after the host's "/"
    std::string serverFullPathForHeadCall;
    std::string headCallPath;
    std::string userAgent;
    std::string referer;
    uint32_t port = 80;
    bool secure = false;
    bool resumeEnabled = true;
    bool rampUpThreads = true;
    bool isSingleStreamFileDownload = false;
    bool isFreshDownload = true;
    bool noRetryOnHttpErrors = false;
    uint64_t maxRetryAfterSeconds = 60;
    // The client's size of the file (0: none) and whether it is only a bound.
    uint64_t expectedSize = 0;
    bool expectedSizeIsBound = false;

private:
    std::vector<HTTPHeader> headers_;
    std::atomic<bool> quintorDownload_{false};
};

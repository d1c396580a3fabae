// dle-fetch: fetches one file with the download engine through its plain
// interface and prints the progress and the final error record.
//
//   dle-fetch --url U --dir D [--name N] [--threads N] [--segment S] [--single]
//             [--new-algorithm] [--no-ramp-up] [--quintor] [--expect-size N]
//
// --expect-size gives the size the file must have: no more is kept, and a
// download is complete only at it.
//
// Exit code 0 when the file is complete, 1 when the download failed, 2 for
// bad options.

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "download/engine/DLELibrary.h"

namespace {

class Watcher : public IDleIntercept {
public:
    int32_t execute(InterceptType type, const void* data, uint32_t size) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (type == kInterceptProgress && size == sizeof(DLEProgressData)) {
            const auto* p = static_cast<const DLEProgressData*>(data);
            const auto now = std::chrono::steady_clock::now();
            if (now - lastPrint_ >= std::chrono::seconds(1) || p->status != kProgressRunning) {
                std::printf("progress bytes=%llu status=%u\n", static_cast<unsigned long long>(p->bytesDownloaded),
                            p->status);
                std::fflush(stdout);
                lastPrint_ = now;
            }
            if (p->status == kProgressRenameFailed || p->status == kProgressFailed) ended_ = true;
        } else if (type == kInterceptDownloadComplete) {
            complete_ = true;
            ended_ = true;
        } else if (type == kInterceptError) {
            // An error reaches the client with the download paused or ended.
            ended_ = true;
        }
        changed_.notify_all();
        return 0;
    }

    bool wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return ended_; });
        return complete_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    bool complete_ = false;
    std::chrono::steady_clock::time_point lastPrint_{};
};

int usage() {
    std::fprintf(stderr,
                 "usage: dle-fetch --url U --dir D [--name N] [--threads N] [--segment S] [--single]\n"
                 "                 [--new-algorithm] [--no-ramp-up] [--quintor] [--expect-size N]\n");
    return 2;
}

bool number(const char* text, uint64_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (!end || *end || errno || text[0] == '-' || text[0] == '\0') return false;
    value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    DLEInputStruct input;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (arg == "--url" && value(v)) {
            input.serverFullPath = v;
        } else if (arg == "--dir" && value(v)) {
            input.targetFolder = v;
        } else if (arg == "--name" && value(v)) {
            input.targetFileName = v;
        } else if (arg == "--threads" && value(v)) {
            if (!number(v, input.preferences.threadCount)) return usage();
        } else if (arg == "--segment" && value(v)) {
            if (!number(v, input.preferences.segmentSize)) return usage();
        } else if (arg == "--single") {
            input.preferences.singleStreamDownload = true;
        } else if (arg == "--new-algorithm") {
            input.preferences.useNewAdaptiveAlgorithm = true;
        } else if (arg == "--no-ramp-up") {
            input.rampUpThreads = false;
        } else if (arg == "--expect-size" && value(v)) {
            if (!number(v, input.expectedSize)) return usage();
        } else if (arg == "--quintor") {
            input.preferences.useQuintorDownload = true;
        } else {
            return usage();
        }
    }
    if (input.serverFullPath.empty() || input.targetFolder.empty()) return usage();

    DLELibraryStruct* lib = nullptr;
    DLEFileDownloadHandle* handle = nullptr;
    if (createDLELibRef(lib) != 0 || createFileDownloader(lib, handle) != 0) {
        std::fprintf(stderr, "dle-fetch: the download engine could not be set up\n");
        return 1;
    }
    Watcher watcher;
    int rc = handle->initFileDownloader(input);
    for (InterceptType type : {kInterceptProgress, kInterceptDownloadComplete, kInterceptError}) {
        handle->registerIntercept(type, &watcher);
    }
    bool complete = false;
    if (rc == 0) rc = handle->startDownload();
    if (rc == 0) complete = watcher.wait();
    ErrorStruct error;
    handle->getLastError(error);
    std::printf("result=%d complete=%d errorType=%d extendedErrorCode=%lld waitSeconds=%llu isResumable=%d "
                "errorAction=%u errorMessage=%s\n",
                rc, complete ? 1 : 0, error.errorType, static_cast<long long>(error.extendedErrorCode),
                static_cast<unsigned long long>(error.waitSeconds), error.isResumable ? 1 : 0, error.errorAction,
                error.errorMessage.c_str());
    std::fflush(stdout);
    closeFileDownloader(handle);
    closeDLELibRef(lib);
    return complete ? 0 : 1;
}

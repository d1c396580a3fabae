#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "download/engine/DLELibrary.h"
#include "download/engine/DLETimings.h"
#include "download/tests/EngineLogScope.h"
#include "testing/services/ServicesServer.h"
#include "testing/support/ScratchDir.h"

namespace dletest {

// Random bytes of a given size, the same for the same seed.
inline std::string RandomBytes(size_t size, uint32_t seed = 7) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(generator() & 0xff);
    return bytes;
}

// What a download told its client.
class Recorder : public IDleIntercept {
public:
    int32_t execute(InterceptType type, const void* data, uint32_t size) override {
        std::lock_guard<std::mutex> hold(mutex_);
        int32_t answer = 0;
        if (type == kInterceptProgress && size == sizeof(DLEProgressData)) {
            progress.push_back(*static_cast<const DLEProgressData*>(data));
            const uint32_t s = progress.back().status;
            if (s == kProgressRenameFailed || s == kProgressFailed) ended = true;
        } else if (type == kInterceptError && size == sizeof(ErrorStruct)) {
            errors.push_back(*static_cast<const ErrorStruct*>(data));
            ended = true;
        } else if (type == kInterceptDownloadComplete) {
            completePath.assign(static_cast<const char*>(data), size);
            complete = true;
            ended = true;
        } else if (type == kInterceptETag) {
            etagText.assign(static_cast<const char*>(data), size);
        } else if ((type == kInterceptSegmentDownloaded || type == kInterceptSegmentWritten) && onSegment) {
            answer = onSegment(type, *static_cast<const DLESegmentData*>(data), size);
        }
        changed_.notify_all();
        return answer;
    }

    // Waits for completion or an error; false after the time-out.
    bool waitEnded(int seconds = 60) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(seconds), [this] { return ended; });
    }
    void reset() {
        std::lock_guard<std::mutex> hold(mutex_);
        ended = complete = false;
        errors.clear();
        progress.clear();
    }
    std::vector<ErrorStruct> errorsSeen() {
        std::lock_guard<std::mutex> hold(mutex_);
        return errors;
    }
    uint32_t lastStatus() {
        std::lock_guard<std::mutex> hold(mutex_);
        return progress.empty() ? 0 : progress.back().status;
    }

    void registerOn(DLEFileDownloadHandle* handle) {
        for (InterceptType t : {kInterceptETag, kInterceptSegmentDownloaded, kInterceptSegmentWritten,
                                kInterceptDownloadComplete, kInterceptError, kInterceptProgress}) {
            handle->registerIntercept(t, this);
        }
    }

    std::function<int32_t(InterceptType, const DLESegmentData&, uint32_t)> onSegment;
    std::vector<DLEProgressData> progress;
    std::vector<ErrorStruct> errors;
    std::string completePath;
    std::string etagText;
    bool complete = false;
    bool ended = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A local server with a CDN folder, an output folder and the engine log.
class CdnFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dleTimings() = DLETimings();
        server_.serveCdn(cdn_.path());
        ASSERT_TRUE(server_.start());
        ASSERT_EQ(createDLELibRef(lib_), 0);
    }
    void TearDown() override {
        if (handle_) closeFileDownloader(handle_);
        closeDLELibRef(lib_);
        server_.stop();
        dleTimings() = DLETimings();
    }

    std::string addFile(const std::string& name, const std::string& bytes) {
        lftest::WriteFile(cdn_ / name, bytes);
        return server_.url("/cdn/" + name);
    }

    DLEInputStruct input(const std::string& url) {
        DLEInputStruct in;
        in.serverFullPath = url;
        in.targetFolder = out_.path();
        return in;
    }

    // A new handle, initialised with the input and watched by the recorder.
    DLEFileDownloadHandle* open(const DLEInputStruct& in) {
        if (handle_) closeFileDownloader(handle_);
        EXPECT_EQ(createFileDownloader(lib_, handle_), 0);
        EXPECT_EQ(handle_->initFileDownloader(in), 0);
        recorder_.reset();
        recorder_.registerOn(handle_);
        return handle_;
    }

    // The ranges and methods the server saw for a path, in order.
    std::vector<std::string> requestsFor(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& r : server_.received()) {
            if (r.path == path) out.push_back(r.method + " " + r.header("Range"));
        }
        return out;
    }

    std::vector<std::string> outFiles() {
        std::vector<std::string> names;
        if (DIR* d = opendir(out_.path().c_str())) {
            while (dirent* e = readdir(d)) {
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    EngineLogScope log_;
    lftest::ScratchDir cdn_;
    lftest::ScratchDir out_;
    lftest::ServicesServer server_;
    DLELibraryStruct* lib_ = nullptr;
    DLEFileDownloadHandle* handle_ = nullptr;
    Recorder recorder_;
};

}  // namespace dletest

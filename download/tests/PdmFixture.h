/*
 * Gives package download tests their surroundings: zip files made by a script, a local server that
 * offers them, manifest and signature text, and checks on what was extracted. A test puts a file
 * into the served folder first, then builds its signature and asset element from that file, starts
 * a handle and polls it to its end. Log lines are gathered by a logger installed in the package
 * manager's bridge, and may come from other threads. The tree checks lean on command line tools,
 * run through one shell helper.
 */
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <climits>
#include <cstring>
#include <sstream>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/package/AssetDownloadHandle.h"
#include "testing/services/ServicesServer.h"
#include "testing/support/ScratchDir.h"
#include "download/package/LoggerBridge.h"
#include "utils/logging/Logger.h"
#include "utils/validators/ValidatorFactory.h"

namespace pdmtest {

using namespace tarvo::PackageDownloadManager;

// The zip assets made by the test data script, once per process.
inline const std::string& ZipFixtures() {
    // The static is filled by the first caller, and C++ makes others wait until the script has
    // finished. The folder object is never deleted, so the files stay usable for later tests of
    // the process.
    static lftest::ScratchDir* dir = [] {
        auto* d = new lftest::ScratchDir();
        const std::string cmd =
            "python3 '" LF_SOURCE_DIR "/download/tests/data/make_pdm_fixtures.py' '" + d->path() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return d;
    }();
    return dir->path();
}

// An error pause counts as an end, because otherwise a poll for the end would sit out its whole
// time-out on it.
inline bool JobEnded(uint32_t status) {
    return status == PausedOnError || status == Failed || status == Completed || status == CompletedExtracted ||
           status == CompletedExtractionFailed;
}

// Polls a started handle every 20 ms until its job ends (or the time-out) and
// keeps every progress record it saw.
inline PDMProgressStruct WaitForEnd(AssetDownloadHandle& handle, std::vector<PDMProgressStruct>* seen = nullptr,
                                    int seconds = 60) {
    // On a time-out the last record comes back with a status that is not an end, so callers must
    // check the status.
    PDMProgressStruct progress;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        handle.getCurrentProgress(progress);
        // Stored before the check for the end, so the final record is part of the history.
        if (seen) seen->push_back(progress);
        if (JobEnded(progress.status)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return progress;
}

// True when the percentages seen never fall.
inline bool NeverFalls(const std::vector<PDMProgressStruct>& seen) {
    // Equal neighbours pass: 10, 10, 20 is fine and 10, 9 is not. No records or a single one also
    // count as never falling.
    for (size_t i = 1; i < seen.size(); ++i) {
        if (seen[i].progressPercent < seen[i - 1].progressPercent) return false;
    }
    return true;
}

// A macro because va_start has to run inside the variadic function itself. It declares a variable
// and expands to several statements, so it must stand alone in a braced body.
#define KEEP(format)           \
    va_list args;                       \
    va_start(args, format);             \
    keep(format, args);                 \
    va_end(args)

// Keeps the package manager's lines while it is installed in the bridge.
class BridgeCapture : public ambrel::Logger {
public:
    BridgeCapture() : ambrel::Logger("pdm-test") { LoggerBridge::GetInstance().setLoggerPtr(this); }
    // Leaves the bridge without a logger rather than restoring an earlier one, so captures must
    // not be nested.
    ~BridgeCapture() override { LoggerBridge::GetInstance().setLoggerPtr(nullptr); }
    void trace(const char* format, ...) override { KEEP(format); }
    void info(const char* format, ...) override { KEEP(format); }
    void warn(const char*, const char* format, ...) override { KEEP(format); }
    void error(const char*, const char* format, ...) override { KEEP(format); }
    // The zip reader's lines come this way.
    void logit(int, const char*, const char*, const char* format, va_list* arguments) override {
        va_list copy;
        // Formatting uses up an argument list, and this one belongs to the caller, so a copy is
        // consumed instead.
        va_copy(copy, *arguments);
        keep(format, copy);
        va_end(copy);
    }
    // The text must lie within one logged line; a match is not sought across lines.
    bool has(const std::string& text) {
        std::lock_guard<std::mutex> hold(mutex_);
        for (const auto& line : lines_) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    void keep(const char* format, va_list args) {
        // Longer lines are cut to 4095 characters. Formatting happens before the lock is taken, so
        // threads wait for each other only while a line is stored.
        char line[4096];
        std::vsnprintf(line, sizeof line, format, args);
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(line);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// CDN answers at most this many bytes a second on each connection.
inline lftest::CdnBehaviour RateCapped(uint64_t bytesPerSecond) {
    lftest::CdnBehaviour behaviour;
    behaviour.rateCap = bytesPerSecond;
    return behaviour;
}

// A manifest of one asset element.
inline std::string ManifestOf(const std::string& assetBody) {
    // The body goes in as it is, so it must already be valid markup.
    return "<manifest><version>1.0</version><asset_list><asset>" + assetBody + "</asset></asset_list></manifest>";
}

// A local server whose CDN folder holds the test's package files.
class PdmServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_.serveCdn(cdn_.path());
        ASSERT_TRUE(server_.start());
    }
    void TearDown() override { server_.stop(); }

    std::string url(const std::string& name) const { return server_.url("/cdn/" + name); }
    std::string put(const std::string& name, const std::string& bytes) {
        lftest::WriteFile(cdn_ / name, bytes);
        return url(name);
    }
    std::string putFixture(const std::string& name) { return put(name, lftest::ReadFile(ZipFixtures() + "/" + name)); }

    // The segment signature file of a CDN file ("TYPE1" or "TYPE2").
    std::string signatureOf(const std::string& name, const std::string& type = "TYPE2",
                            uint32_t segmentSize = 0x200000) {
        // The file must already be in the served folder. Its signature is written to the scratch
        // folder and returned as text, so it is not served until a test puts it there. The default
        // segment is 0x200000 bytes, which is 2 MiB.
        ValidatorFactory factory;
        std::unique_ptr<ValidatorBase> validator(factory.createFromType(type));
        EXPECT_TRUE(validator);
        const std::string path = scratch_ / (name + ".sig.xml");
        EXPECT_TRUE(validator->createSignatureFile(cdn_ / name, path, segmentSize));
        return lftest::ReadFile(path);
    }

    static std::string extractAction(int sequence = 1) {
        return "<actions><action><name>extract</name><type>1</type><sequence_no>" + std::to_string(sequence) +
               "</sequence_no></action></actions>";
    }
    std::string zipAsset(const std::string& name, const std::string& validation, bool withAction = true,
                         const std::string& type = "ZIP") {
        // The size is read from the served file, so put has to come before this call.
        return "<asset_type>" + type + "</asset_type>" + validation + "<asset_path>" + url(name) +
               "</asset_path><sequence_no>1</sequence_no><asset_size>" +
               std::to_string(lftest::ReadFile(cdn_ / name).size()) + "</asset_size>" +
               (withAction ? extractAction() : std::string());
    }

    lftest::ScratchDir cdn_;
    lftest::ScratchDir scratch_;
    lftest::ServicesServer server_;
};

inline int Shell(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    // Reads to the end even when no output is wanted, so that a talkative command cannot block on
    // a full pipe before pclose waits for it. Error output is included only if the command
    // redirects it.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (output) output->append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit code and gives -1, like one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tree of the archive as unzip makes it, compared with diff -r.
inline bool SameTreeAsUnzip(const std::string& archive, const std::string& tree, const std::string& scratch) {
    const std::string reference = scratch + "/reference";
    // An old reference is removed first, since unzip would stop to ask about files that already
    // exist.
    if (Shell("rm -rf '" + reference + "' && unzip -q -d '" + reference + "' '" + archive + "'") != 0) return false;
    std::string diff;
    const int rc = Shell("diff -r '" + reference + "' '" + tree + "' 2>&1", &diff);
    if (rc != 0) ADD_FAILURE() << diff;
    return rc == 0;
}

inline uint64_t SumOfEntrySizes(const std::string& archive) {
    std::string out;
    Shell("python3 -c \"import zipfile,sys; print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))\" '" +
            archive + "'",
        &out);
    // Reads the digits and ignores the line end; if the script printed no number, this throws.
    return std::stoull(out);
}

inline bool ResolvesInside(const std::string& root) {
    std::string out;
    // With -m a path is resolved even if its target does not exist, so dangling links are judged
    // too.
    Shell("find '" + root + "' -type l -exec realpath -m {} \\;", &out);
    char real[PATH_MAX];
    // The root is resolved as well, because the link targets are printed as real paths and the
    // root may itself be reached through a link.
    if (!::realpath(root.c_str(), real)) return false;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, std::strlen(real), real) != 0) {
            ADD_FAILURE() << "link leads to " << line;
            return false;
        }
    }
    return true;
}

}  // namespace pdmtest

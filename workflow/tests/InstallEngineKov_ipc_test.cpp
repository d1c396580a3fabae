// The install engine's KOV road: an install in workflow mode 4 fetches the
// product's payload from the package host at the address the driver's code,
// version and platform make, reports the download's percentage, and installs
// it from a private working folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/QVIMInterface.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/DaxPackage.h"
#include "testing/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// The engine's callback fills this while the test waits on it, so the mutex guards the fields and
// each change is announced through the condition variable. An errorCode of 0 means that no error
// has come. It is global because the callback is a plain function, and Install resets it before
// each run.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> fragments;
    int errorCode = 0;
    bool ended = false;
} gSeen;

int Callback(ZQIMCallBackInfo* info) {
    std::lock_guard<std::mutex> lock(gSeen.mutex);
    if (info->type == kZQIMError) gSeen.errorCode = info->errorCode;
    if (info->type == kZQIMEndOfWorkflow) gSeen.ended = true;
    // Whatever is neither an error nor the end counts as progress. The text is stored as a string
    // of its own, so nothing here depends on the engine's pointer once the callback has returned.
    if (info->type != kZQIMError && info->type != kZQIMEndOfWorkflow && info->info) gSeen.fragments.push_back(info->info);
    gSeen.changed.notify_all();
    return 0;
}

// The download percentages the progress fragments carried, in order.
std::vector<int> DownloadPercentages() {
    std::vector<int> out;
    const std::string open = "<downloadPercentage>";
    for (const std::string& f : gSeen.fragments) {
        const size_t at = f.find(open);
        // stoi stops at the first character that is not a digit, so whatever follows the number
        // need not be cut off. Fragments without the element are skipped.
        if (at != std::string::npos) out.push_back(std::stoi(f.substr(at + open.size())));
    }
    return out;
}

// The tests compare this list from before and after an install instead of expecting it to be
// empty, so folders that were in /tmp already do no harm.
std::vector<std::string> WorkFolders() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator("/tmp"))
        if (entry.path().filename().string().rfind("qvim-", 0) == 0) out.push_back(entry.path());
    return out;
}

// The order of the members matters: the scratch folders come first because the certificates, the
// server and the environment settings are built from them, and they are destroyed last. The
// library is loaded only when the environment is complete.
class InstallEngineKov : public ::testing::Test {
protected:
    InstallEngineKov()
        : certs_(tls_.path()),
          server_(certs_.serverCert, certs_.serverKey),
          root_("TRV_ROOT", scratch_ / "root"),
          home_("TRV_CONSOLE_HOME", scratch_ / "home"),
          deployment_("TRV_DEPLOYMENT", "test"),
          ca_("TRV_CA_BUNDLE", certs_.caFile) {
        server_.serveCdn(cdn_.path());
        EXPECT_TRUE(server_.start());
        // The port is known only once the server has started, so this variable can't be set in the
        // initializer list like the others and is held by pointer.
        port_ = std::make_unique<lftest::ScopedEnv>("TRV_SERVICES_PORT", std::to_string(server_.port()));
        // Incompressible and over two download ranges, so that the percentage climbs.
        std::string big(300 * 1024, '\0');
        uint32_t state = 12345;
        for (char& c : big) {
            // A linear congruential generator with a fixed seed, so the payload is the same in
            // every run. The top byte is taken because the low bits of such a generator repeat
            // after short periods.
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        lftest::WriteFile(scratch_ / "payload/Data/big.bin", big);
        lftest::WriteFile(scratch_ / "payload/readme.txt", "kov");
        std::string error;
        EXPECT_TRUE(lftest::ZipTree(scratch_ / "payload", cdn_ / "payload.zip", error)) << error;
        // The served path is spelled out from the code LFKOV, version 1.10.0 and platform
        // osx10-64, the same values Install puts in its driver XML. A change to one side has to be
        // made on the other, or the download finds nothing.
        server_.aliasCdn("/kov/products/LFKOV/1.10.0/osx10-64/payload.zip", "payload.zip");
        // Symbols stay local to the handle, which is why Install looks up each entry point by
        // name. A failed load leaves a null pointer, and each test checks for that before it goes
        // on.
        library_ = dlopen(LF_QVIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    }
    ~InstallEngineKov() override {
        server_.stop();
        if (library_) dlclose(library_);
    }

    // Runs one install of the driver in the mode; the callback's error code.
    int Install(const std::string& code, int mode = kZQIMModeUpdate) {
        // The results of -1 in this method mean that the workflow could not be started or the
        // action was not accepted; they are kept apart from the engine's own codes such as 3006
        // and 3009.
        auto start = reinterpret_cast<ZQIMStartWorkflowWithModeFn>(dlsym(library_, "zqim_startWorkflowWithMode"));
        auto action = reinterpret_cast<ZQIMUserActionFn>(dlsym(library_, "zqim_UserAction"));
        auto end = reinterpret_cast<ZQIMEndWorkflowFn>(dlsym(library_, "zqim_endWorkflow"));
        if (!start || !action || !end) return -1;
        {
            std::lock_guard<std::mutex> lock(gSeen.mutex);
            gSeen.fragments.clear();
            gSeen.errorCode = 0;
            gSeen.ended = false;
        }
        const std::string driver = "<DriverInfo><ProductInfo><KORRCode>" + code +
                                   "</KORRCode><Name>KovSample</Name><VerrinVersion>1.10.0</VerrinVersion>"
                                   "<Platform>osx10-64</Platform><BaseVersion>1.0</BaseVersion></ProductInfo>"
                                   "</DriverInfo>";
        // Lies below the folder that TRV_ROOT names, so the install lands in the scratch folder.
        const std::string location = scratch_ / "root/Applications/KovSample";
        ZQIMRequest record{};
        record.callback = &Callback;
        if (start(&record, mode) != 0) return -1;
        // The record holds bare pointers into these two strings, so both are locals of the whole
        // method and remain valid until the workflow has been ended.
        record.data = driver.c_str();
        record.installLocation = location.c_str();
        record.action = "install";
        if (action(&record) != 0) return -1;
        std::unique_lock<std::mutex> lock(gSeen.mutex);
        // The lock is given up during the wait, so the callback can get in. The predicate also
        // covers an end or error that came before the wait began, whose notification would
        // otherwise be missed.
        gSeen.changed.wait_for(lock, std::chrono::seconds(60), [] { return gSeen.ended || gSeen.errorCode != 0; });
        const int error = gSeen.ended ? 0 : gSeen.errorCode;
        // The lock must be free before the cancel below, because the callback takes the same mutex
        // and could not report the end while it is held.
        lock.unlock();
        // An error alone does not finish the workflow. It is cancelled, and the end awaited,
        // before zqim_endWorkflow is called, so the next Install begins with no workflow open.
        if (error != 0) {
            ZQIMRequest cancel{};
            cancel.callback = &Callback;
            cancel.data = "";
            cancel.action = "cancel";
            action(&cancel);
            lock.lock();
            gSeen.changed.wait_for(lock, std::chrono::seconds(60), [] { return gSeen.ended; });
            lock.unlock();
        }
        end();
        return error;
    }

    lftest::ScratchDir scratch_, cdn_, tls_;
    lftest::TestCertificates certs_;
    lftest::ServicesServer server_;
    lftest::ScopedEnv root_, home_, deployment_, ca_;
    std::unique_ptr<lftest::ScopedEnv> port_;
    void* library_ = nullptr;
};

TEST_F(InstallEngineKov, DownloadsInstallsAndReportsTheDownload) {
    ASSERT_NE(library_, nullptr) << dlerror();
    // With ranges the percentage climbs to 100; a host that ignores them sends it whole.
    for (bool ignoreRanges : {false, true}) {
        SCOPED_TRACE(ignoreRanges ? "whole" : "ranges");
        lftest::CdnBehaviour behaviour;
        behaviour.ignoreRanges = ignoreRanges;
        server_.setCdnBehaviour(behaviour);
        // Taken inside the loop, so each of the two runs is held to leaving /tmp as it found it.
        const auto before = WorkFolders();
        ASSERT_EQ(Install("LFKOV"), 0);
        const std::string installed = scratch_ / "root/Applications/KovSample";
        EXPECT_EQ(lftest::ReadFile(installed + "/Data/big.bin"), lftest::ReadFile(scratch_ / "payload/Data/big.bin"));
        EXPECT_EQ(lftest::ReadFile(installed + "/readme.txt"), "kov");
        // Holds this run's percentages only, since Install empties the fragments at its start.
        const std::vector<int> got = DownloadPercentages();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), 100);
        if (ignoreRanges) {
            EXPECT_EQ(got.size(), 1u);
        } else {
            // The payload's 307200 random bytes don't shrink when zipped and exceed one range of
            // 262144, so at least two steps must be reported, each higher than the last.
            ASSERT_GE(got.size(), 2u);
            for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1], got[i]);
        }
        EXPECT_EQ(WorkFolders(), before) << "a working folder is left";
    }
}

TEST_F(InstallEngineKov, BadAddressesAndFailedDownloadsInstallNothing) {
    ASSERT_NE(library_, nullptr) << dlerror();
    // A status of 0 means that the host is left healthy, so the error must come from the code
    // itself: 3006, with no request made. With 404 or 500 the address is good and the download
    // fails, which gives 3009.
    struct Case {
        const char* code;
        int status;
        int error;
    } cases[] = {
        {"../LFKOV", 0, 3006},  // would change the address: no request at all
        {"LF KOV", 0, 3006},
        {"LFKOV", 404, 3009},
        {"LFKOV", 500, 3009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.status));
        // A fault set for the previous case must not reach this one.
        server_.clearFaults();
        if (c.status) {
            lftest::Fault fault;
            fault.status = c.status;
            server_.setFault("/kov/products/LFKOV/1.10.0/osx10-64/payload.zip", fault);
        }
        server_.clearReceived();
        const auto before = WorkFolders();
        EXPECT_EQ(Install(c.code), c.error);
        EXPECT_FALSE(fs::exists(scratch_ / "root/Applications/KovSample"));
        EXPECT_EQ(WorkFolders(), before) << "a working folder is left";
        if (!c.status) {
            EXPECT_TRUE(server_.received().empty());
        }
    }
}

// The logger hook is a plain function without a context argument, so the captured lines have to be
// global, and they have a lock because the engine may log from other threads.
std::mutex gLogMutex;
std::vector<std::string> gLogLines;

void CaptureLog(int, const char*, const char*, const char*, const char*, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    // Cuts longer messages to 4095 characters and always terminates them. The formatting uses only
    // locals, so the lock is needed for the push alone.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogLines.push_back(text);
}

// Counts lines, not occurrences: a line that holds the text twice adds 1.
size_t LogCount(const std::string& part) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    size_t n = 0;
    for (const std::string& line : gLogLines) n += line.find(part) != std::string::npos;
    return n;
}

// The first and last byte of a "bytes=a-b" header.
bool RangeOf(const httplib::Request& req, uint64_t& first, uint64_t& last) {
    const std::string range = req.get_header_value("Range");
    unsigned long long a = 0, b = 0;
    // Both ends are required. A missing header, or an open range such as "bytes=5-", yields fewer
    // than two numbers and is refused. Refusing b < a as well keeps last - first + 1 from wrapping
    // around in the handler.
    if (std::sscanf(range.c_str(), "bytes=%llu-%llu", &a, &b) != 2 || b < a) return false;
    first = a;
    last = b;
    return true;
}

// A host that answers each range with 206 and the right Content-Range for a
// file of total bytes, and sends extra bytes past it.
void ServeHostile(lftest::ServicesServer& server, const std::string& path, uint64_t total, uint64_t extraFirst,
                  uint64_t extraLater) {
    // Captures by copy, because the handler runs long after this function's arguments are gone.
    server.on("GET", path, [=](const httplib::Request& req, httplib::Response& res) {
        uint64_t first = 0, last = 0;
        if (!RangeOf(req, first, last)) {
            res.status = 416;
            return;
        }
        // Sent as it stands: the server library must not cut it to the range.
        const_cast<httplib::Request&>(req).ranges.clear();
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                            std::to_string(total));
        // For the request bytes=0-0 with 100u << 20 extra bytes this is 1 + 104857600 = 104857601,
        // although the Content-Range header still claims a single byte.
        const uint64_t size = last - first + 1 + (first == 0 ? extraFirst : extraLater);
        // A chunked answer has no Content-Length, so the client can't learn of the excess from the
        // headers and must notice it while it counts the body.
        res.set_chunked_content_provider("application/zip", [size](size_t offset, httplib::DataSink& sink) {
            if (offset >= size) {
                sink.done();
                return true;
            }
            const std::string piece(static_cast<size_t>(std::min<uint64_t>(65536, size - offset)), 'P');
            return sink.write(piece.data(), piece.size());
        });
    });
}

TEST_F(InstallEngineKov, AnswersPastTheirRangeOrTheDiskAreRefused) {
    ASSERT_NE(library_, nullptr) << dlerror();
    auto setLogger = reinterpret_cast<ZQIMSetLoggerFn>(dlsym(library_, "qvimSetLoggerFnPtr"));
    ASSERT_NE(setLogger, nullptr);
    setLogger(&CaptureLog);
    const std::string path = "/kov/products/LFHOST/1.10.0/osx10-64/payload.zip";
    // In the first row the opening request overflows, so the count is 1. In the second that
    // request is answered correctly and the next one overflows, so it is 2. In the third the
    // opening answer names a total of 1125899906842624 bytes, and the install stops before asking
    // for more.
    const struct Case {
        uint64_t total, extraFirst, extraLater;
        const char* line;
        size_t requests;
    } cases[] = {
        // The one-byte request that may get the whole file is held to the default.
        {1000000, 100u << 20, 0, "Response body exceeds 16777216 bytes", 1},
        // Every later one to its range.
        {1000000, 0, 100u << 20, "Response body exceeds 262144 bytes", 2},
        // A size no folder has room for is not asked for.
        {1ull << 50, 0, 0, "bytes are more than the", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ServeHostile(server_, path, c.total, c.extraFirst, c.extraLater);
        server_.clearReceived();
        {
            std::lock_guard<std::mutex> lock(gLogMutex);
            gLogLines.clear();
        }
        const auto before = WorkFolders();
        EXPECT_EQ(Install("LFHOST"), 3009);
        // The three cases all end in 3009, so the log line is what shows that the intended check
        // refused the answer. Exactly one also rules out a repeated attempt.
        EXPECT_EQ(LogCount(c.line), 1u);
        EXPECT_EQ(server_.receivedCount(path), c.requests);
        EXPECT_FALSE(fs::exists(scratch_ / "root/Applications/KovSample"));
        EXPECT_EQ(WorkFolders(), before) << "a working folder is left";
    }
    // Takes the hook out again before the fixture closes the library, so no later test writes into
    // these lines.
    setLogger(nullptr);
}

// Outside workflow mode 4 an install reads the bundle's package folder and asks no host.
TEST_F(InstallEngineKov, InstallModeAsksNoHost) {
    ASSERT_NE(library_, nullptr) << dlerror();
    // The fixture puts a payload on the host only and none in a package folder, so the install has
    // to fail. The empty request list shows that it did not turn to the host instead.
    EXPECT_NE(Install("LFKOV", kZQIMModeInstall), 0);
    EXPECT_TRUE(server_.received().empty());
}

}  // namespace

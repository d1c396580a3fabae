// Peak memory of the install engine's payload download against a hostile
// package host: every ranged answer is a 206 with the right Content-Range
// that goes on for EXTRA MiB past its range. Runs one KOV install (workflow
// mode 4) through the built engine library over TLS on loopback, and prints
// the error the engine reported, the requests the host saw and how far the
// process's peak resident size (VmHWM, reset before the run) rose above the
// size at the start. The goal is under 32 MiB.
//
//   kov_payload_bench [--extra MiB] [--first]
//
// --first sends the excess on the first, one-byte request (the one the
// connector's own limit holds) instead of on the later ones.

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/QVIMInterface.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"

namespace {

std::mutex gMutex;
std::condition_variable gChanged;
int gError = 0;
bool gEnded = false;

int callback(ZQIMCallBackInfo* info) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (info->type == kZQIMError) gError = info->errorCode;
    if (info->type == kZQIMEndOfWorkflow) gEnded = true;
    gChanged.notify_all();
    return 0;
}

// A field of /proc/self/status in KiB.
long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

std::string scratchFolder() {
    char name[] = "/tmp/kov-bench-XXXXXX";
    return mkdtemp(name) ? name : "";
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t extra = 100;
    bool first = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--extra") == 0 && i + 1 < argc) extra = std::strtoull(argv[++i], nullptr, 10);
        if (std::strcmp(argv[i], "--first") == 0) first = true;
    }
    const std::string scratch = scratchFolder();
    if (scratch.empty()) return 1;
    lftest::TestCertificates certs(scratch);
    lftest::ServicesServer server(certs.serverCert, certs.serverKey);
    const uint64_t total = 4u << 20;
    const uint64_t excess = extra << 20;
    server.on("GET", "/kov/products/LFKOV/1.10.0/osx10-64/payload.zip",
              [=](const httplib::Request& req, httplib::Response& res) {
                  unsigned long long a = 0, b = 0;
                  if (std::sscanf(req.get_header_value("Range").c_str(), "bytes=%llu-%llu", &a, &b) != 2) {
                      res.status = 416;
                      return;
                  }
                  const_cast<httplib::Request&>(req).ranges.clear();
                  res.status = 206;
                  res.set_header("Content-Range", "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" +
                                                      std::to_string(total));
                  const uint64_t size = b - a + 1 + ((a == 0) == first ? excess : 0);
                  res.set_chunked_content_provider("application/zip", [size](size_t offset, httplib::DataSink& sink) {
                      if (offset >= size) {
                          sink.done();
                          return true;
                      }
                      static const std::string piece(65536, 'P');
                      return sink.write(piece.data(), std::min<uint64_t>(piece.size(), size - offset));
                  });
              });
    if (!server.start()) return 1;
    setenv("TRV_ROOT", (scratch + "/root").c_str(), 1);
    setenv("TRV_CONSOLE_HOME", (scratch + "/home").c_str(), 1);
    setenv("TRV_DEPLOYMENT", "test", 1);
    setenv("TRV_CA_BUNDLE", certs.caFile.c_str(), 1);
    setenv("TRV_SERVICES_PORT", std::to_string(server.port()).c_str(), 1);

    void* library = dlopen(LF_QVIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto start = library ? reinterpret_cast<ZQIMStartWorkflowWithModeFn>(dlsym(library, "zqim_startWorkflowWithMode"))
                         : nullptr;
    auto action = library ? reinterpret_cast<ZQIMUserActionFn>(dlsym(library, "zqim_UserAction")) : nullptr;
    auto end = library ? reinterpret_cast<ZQIMEndWorkflowFn>(dlsym(library, "zqim_endWorkflow")) : nullptr;
    if (!start || !action || !end) {
        std::fprintf(stderr, "cannot load %s\n", LF_QVIM_LIBRARY);
        return 1;
    }
    const std::string driver =
        "<DriverInfo><ProductInfo><KORRCode>LFKOV</KORRCode><Name>KovSample</Name><VerrinVersion>1.10.0"
        "</VerrinVersion><Platform>osx10-64</Platform><BaseVersion>1.0</BaseVersion></ProductInfo></DriverInfo>";
    const std::string location = scratch + "/root/Applications/KovSample";

    // The peak from here on.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmRSS:");
    const auto started = std::chrono::steady_clock::now();
    ZQIMRequest record{};
    record.callback = &callback;
    if (start(&record, kZQIMModeUpdate) != 0) return 1;
    record.data = driver.c_str();
    record.installLocation = location.c_str();
    record.action = "install";
    if (action(&record) != 0) return 1;
    {
        std::unique_lock<std::mutex> lock(gMutex);
        gChanged.wait_for(lock, std::chrono::seconds(300), [] { return gEnded || gError != 0; });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peak = statusKiB("VmHWM:");
    ZQIMRequest cancel{};
    cancel.callback = &callback;
    cancel.data = "";
    cancel.action = "cancel";
    action(&cancel);
    end();
    std::printf("extra=%lluMiB on=%s error=%d requests=%zu seconds=%.2f rss_start=%ldKiB peak=%ldKiB rise=%.1fMiB\n",
                static_cast<unsigned long long>(extra), first ? "first" : "later", gError, server.received().size(),
                seconds, before, peak, (peak - before) / 1024.0);
    server.stop();
    std::system(("rm -rf '" + scratch + "'").c_str());
    return (peak - before) < 32 * 1024 ? 0 : 2;
}

#pragma once

// Test kit of the analytics code: a logger that keeps its lines, fixed
// clock and identifier sources, and the local ingestion service over TLS
// with the environment that points the client at it.

#include <json/json.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DeploymentSettings.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/ScratchDir.h"
#include "utils/logging/Logger.h"
#include "workflow/analytics/AnalyticsUtils.h"
#include "workflow/analytics/IngestClient.h"

namespace antest {

#define LF_KEEP_LINE           \
    {                          \
        va_list args;          \
        va_start(args, format); \
        keep(format, args);    \
        va_end(args);          \
    }

class CapturingLogger : public ambrel::Logger {
public:
    CapturingLogger() : ambrel::Logger("analytics-test") {}
    void trace(const char* format, ...) override LF_KEEP_LINE
    void debug(const char* format, ...) override LF_KEEP_LINE
    void info(const char* format, ...) override LF_KEEP_LINE
    void warn(const char*, const char* format, ...) override LF_KEEP_LINE
    void error(const char*, const char* format, ...) override LF_KEEP_LINE

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool has(const std::string& line) {
        for (const auto& l : lines()) {
            if (l == line) return true;
        }
        return false;
    }

private:
    void keep(const char* format, va_list args) {
        char buffer[8192];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(buffer);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};
#undef LF_KEEP_LINE

// 2024-05-01T13:45:12.345Z
constexpr int64_t kFixedNowMs = 1714571112345LL;
constexpr const char* kFixedGuid = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
constexpr const char* kFixedUuid = "11111111-2222-4333-8444-555555555555";

inline void useFixedSources() {
    auto& s = AnalyticsFramework::analyticsSources();
    s.nowMs = [] { return kFixedNowMs; };
    s.guid = [](std::string& out) {
        out = kFixedGuid;
        return true;
    };
    s.uuid = [](std::string& out) {
        out = kFixedUuid;
        return true;
    };
    s.cpuDetails = [](std::map<std::string, std::string>& details) {
        details["name"] = "Test CPU @ 3.00GHz";
        return true;
    };
}

inline void setTimeZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// The ingestion service on loopback, the test profile pointing at it, the
// console user's home in a scratch folder. Restores the sources and the
// ingest client when it goes.
class IngestService {
public:
    IngestService()
        : certs_(dir_.path()),
          server_(certs_.serverCert, certs_.serverKey),
          ca_("TRV_CA_BUNDLE", certs_.caFile),
          home_("TRV_CONSOLE_HOME", dir_ / "home"),
          deployment_("TRV_DEPLOYMENT", "test") {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
        setTimeZone("UTC");
        server_.start();
        port_ = std::make_unique<lftest::ScopedEnv>("TRV_SERVICES_PORT", std::to_string(server_.port()));
    }
    ~IngestService() {
        ingestShutDown();
        AnalyticsFramework::analyticsSources() = AnalyticsFramework::defaultAnalyticsSources();
        DeploymentSettings::clearOverridesForTesting();
    }

    lftest::ServicesServer& server() { return server_; }
    const std::string& folder() const { return dir_.path(); }
    std::string home() const { return dir_ / "home"; }
    // The console user's workflow-id file.
    std::string widFile() const { return home() + "/Library/Application Support/Tarvo/AMBREL/temp_lbs_wid"; }

    // The requests to the ingestion route.
    std::vector<lftest::ReceivedRequest> ingestRequests() const {
        std::vector<lftest::ReceivedRequest> out;
        for (auto& r : server_.received()) {
            if (r.path == "/ingest/") out.push_back(r);
        }
        return out;
    }
    // Every event of every request, in arrival order.
    std::vector<Json::Value> events() const {
        std::vector<Json::Value> out;
        for (auto& r : ingestRequests()) {
            Json::Value root;
            Json::Reader().parse(r.body, root);
            for (const auto& e : root["events"]) out.push_back(e);
        }
        return out;
    }

private:
    lftest::ScratchDir dir_;
    lftest::TestCertificates certs_;
    lftest::ServicesServer server_;
    lftest::ScopedEnv ca_;
    lftest::ScopedEnv home_;
    lftest::ScopedEnv deployment_;
    std::unique_ptr<lftest::ScopedEnv> port_;
};

}  // namespace antest

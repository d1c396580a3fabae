#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "identity/net/OZMConnector.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace sdktest {

// One entry in each of the identity-service client's five process-wide caches.
inline void FillClientCaches(const tarvo::ryx::internal::OZMConnector& connector) {
    using tarvo::ryx::internal::OZMConnector;
    const uint64_t never = std::numeric_limits<uint64_t>::max();
    OZMConnector::AddAccessTokenToMap("probe-dt", "probe-at", never, "{}");
    OZMConnector::AddOZMProfileToMap("probe-at", "{}", never);
    OZMConnector::AddOZMConfigToMap("probe-wf", "cid", "csecret", "cscope", "uri", "dbg");
    uint64_t wait = 0;
    OZMConnector::CheckAndAddRequestThrottle("probe-key", tarvo::ryx::internal::ThrottlingConfigProfile, wait);
    connector.SubmitRyxThrottleIngestEventIfRequired(tarvo::ryx::internal::RyxIngestEventSubCategory(101),
                                                     tarvo::ryx::internal::OZMConnectorThrottled, "/probe");
}

// The names of the caches that still hold FillClientCaches' entries. The
// telemetry set is probed by submitting again: an event is recorded only
// once the set was emptied, so calls must be the test's record.
inline std::vector<std::string> HeldClientCaches(const tarvo::ryx::internal::OZMConnector& connector,
                                                 const std::vector<tarvo::ryx::internal::RyxIngestCall>& calls) {
    using tarvo::ryx::internal::OZMConnector;
    std::vector<std::string> held;
    std::string text, response;
    uint64_t expiry = 0;
    OZMConnector::GetAccessTokenFromMap("probe-dt", text, expiry, response);
    if (!text.empty()) held.push_back("access tokens");
    if (OZMConnector::GetOZMProfileFromMap("probe-at", text, expiry)) held.push_back("profiles");
    OZMConnector::OZMConfigStruct config;
    if (OZMConnector::GetOZMConfigFromMap("probe-wf", config)) held.push_back("configurations");
    if (OZMConnector::GetThrottleRequestState("probe-key")) held.push_back("throttles");
    const size_t before = calls.size();
    connector.SubmitRyxThrottleIngestEventIfRequired(tarvo::ryx::internal::RyxIngestEventSubCategory(101),
                                                     tarvo::ryx::internal::OZMConnectorThrottled, "/probe");
    if (calls.size() == before) held.push_back("throttle events");
    return held;
}

inline const std::vector<std::string>& AllClientCaches() {
    static const std::vector<std::string> all = {"access tokens", "profiles", "configurations", "throttles",
                                                 "throttle events"};
    return all;
}

}  // namespace sdktest

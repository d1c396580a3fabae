#pragma once

#include <memory>

#include "identity/frame/RyxHostRecords.h"

namespace tarvo::ryx {

// What the SDK passes with every latest-profile fetch.
enum GetLatestCallSequence : uint32_t {
    GetLatestCallSequenceInitial = 0,  // no profile delivered to the host yet
    GetLatestCallSequenceLater = 1,
};

enum GetProfileType : uint32_t {
    GetProfileTypeAuthenticated = 0,         // the signed-in user's profile
    GetProfileTypeDeviceTokenAndProfile = 1,  // a profile or a sign-in workflow
    GetProfileTypeUnauthenticated = 2,        // a profile without a user
};

}  // namespace tarvo::ryx

namespace tarvo::ryx::internal {

// The profile source behind the front's three profile getters. Each answers
// null (nothing to give) or a fetch result: a workflow text (empty when no
// page must be shown), the profile and a fetch status (0 or 402 to 408 for a
// usable profile).
class IRyxProfileManager {
public:
    virtual ~IRyxProfileManager() = default;

    // The profile kept in secure storage; no network.
    virtual std::shared_ptr<const GetRyxProfileResult> GetPrefetchedProfile() = 0;
    // The last accepted profile; no network.
    virtual std::shared_ptr<const GetRyxProfileResult> GetCachedProfile() = 0;
    // A fresh profile from the services. workflowResult is the answer of the
    // last sign-in page (may be null). The internal result carries the kind
    // of the answer.
    virtual std::shared_ptr<GetRyxProfileResultInternal> GetLatestProfile(
        std::unique_ptr<WorkflowResult> workflowResult, GetLatestCallSequence callSequence,
        GetProfileType profileType) = 0;
};

}  // namespace tarvo::ryx::internal

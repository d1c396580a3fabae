#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "identity/frame/RyxHostRecords.h"
#include "identity/frame/RyxJson.h"

namespace tarvo::ryx::internal {

// Keeps the signed-in user's profile: the last one fetched (cached, in
// memory) and its copy in secure storage (prefetched, survives a restart),
// and hands the control record of each profile answer to the process-wide
// server settings. Fetches run outside the cache lock.
class RyxProfileManager {
public:
    // The last accepted profile; null when none was accepted since the last clear.
    std::shared_ptr<const GetRyxProfileResult> GetCachedProfile() const;
    // The stored profile rebuilt with status 0, without network; null when
    // nothing is stored or the stored item cannot be read.
    std::shared_ptr<const GetRyxProfileResult> GetPrefetchedProfile() const;

    // What follows a fetched profile answer: the stored device token becomes
    // the in-memory principal, a control record goes to the server settings,
    // the result becomes the cached profile and its text is stored.
    std::shared_ptr<const GetRyxProfileResult> AcceptFetchedProfile(const std::string& body);
    // No reader gets a former user's profile after a sign-out or reset.
    void ClearCachedProfile();

    // The profile of an answer body: the body is the profile text as it
    // stands; its id, refresh interval and control-record creation time are
    // read when the body is a JSON object. control receives the control
    // record when there is one that is an object (else it is set null).
    static RyxProfile ProfileFromAnswer(const std::string& body, Json::Value* control);

private:
    mutable std::mutex mCacheMutex;
    std::shared_ptr<const GetRyxProfileResult> mCachedProfile;
};

}  // namespace tarvo::ryx::internal

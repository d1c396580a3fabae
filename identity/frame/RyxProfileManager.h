#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "identity/frame/IRyxProfileManager.h"
#include "identity/frame/RyxHostRecords.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxStatusCode.h"

namespace tarvo::ryx::internal {

// Keeps the signed-in user's profile: the last one fetched (cached, in
// memory) and its copy in secure storage (prefetched, survives a restart),
// and hands the control record of each profile answer to the process-wide
// server settings. Fetches run outside the cache lock.
class RyxProfileManager : public IRyxProfileManager {
public:
    // The process-wide manager behind the front; it survives the factory's
    // resets, which empty its cache.
    static RyxProfileManager* GetInstance();

    // The last accepted profile; null when none was accepted since the last clear.
    std::shared_ptr<const GetRyxProfileResult> GetCachedProfile() override;
    // The stored profile rebuilt with status 0, without network; null when
    // nothing is stored or the stored item cannot be read.
    std::shared_ptr<const GetRyxProfileResult> GetPrefetchedProfile() override;
    // Decided by the stored device token and by whether a page result came:
    // the signed-in user's profile (kind 1), the sign-in page (kind 0, 408)
    // when nobody is signed in and a page result came, "signed out" (kind 6,
    // 408) when none came, any other failure as kind 9 with its status. The
    // sign-out result signs the user out locally first. The call sequence
    // does not change the answer.
    std::shared_ptr<GetRyxProfileResultInternal> GetLatestProfile(std::unique_ptr<WorkflowResult> workflowResult,
                                                                  GetLatestCallSequence callSequence,
                                                                  GetProfileType profileType) override;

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
    // Nobody signed in: the sign-in page when a page result came, else none.
    static std::shared_ptr<GetRyxProfileResultInternal> SignedOutAnswer(bool pageResultGiven);
    static std::shared_ptr<GetRyxProfileResultInternal> FailureAnswer(RyxStatusCode status);
    std::shared_ptr<GetRyxProfileResultInternal> FetchSignedInProfile(bool pageResultGiven);

    mutable std::mutex mCacheMutex;
    std::shared_ptr<const GetRyxProfileResult> mCachedProfile;
};

}  // namespace tarvo::ryx::internal

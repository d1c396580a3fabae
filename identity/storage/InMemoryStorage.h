#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "identity/frame/RyxStatusCode.h"

namespace tarvo::ryx::internal {

// The sign-in state the SDK keeps only in memory: the signed-in user's
// principal, the identifier sent to the identity service and two user ids
// the sign-in controller compares. One instance per process; every field is
// read and written under one mutex, and getters hand out copies.
class InMemoryStorage {
public:
    static InMemoryStorage* GetInstance();
    // Empties all four fields.
    bool ReInit();

    std::string GetPrincipal();
    std::string GetIdentifierForOZMInteraction();
    std::string GetInitialCachedUserId();
    std::string GetTokenUserId();
    void SetPrincipal(const std::string& principal);
    void SetIdentifierForOZMInteraction(const std::string& identifier);
    void SetInitialCachedUserId(const std::string& userId);
    void SetTokenUserId(const std::string& userId);
    // Empties the principal and the identifier; the user ids stay.
    void Flush();
    // The status a local sign-out is reported with: 404.
    RyxStatusCode GetOverrideStatusForLocalSignout();

private:
    InMemoryStorage() = default;

    std::string mPrincipal;
    std::string mIdentifier;
    std::string mInitialCachedUserId;
    std::string mTokenUserId;
    const std::string mComponentName = "InMemoryStorage";

    static std::unique_ptr<InMemoryStorage> mInstance;
    static std::mutex mInMemoryStorageAccessMutex;
};

}  // namespace tarvo::ryx::internal

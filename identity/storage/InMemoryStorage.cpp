#include "identity/storage/InMemoryStorage.h"

#include "identity/frame/RyxLog.h"

namespace tarvo::ryx::internal {

std::unique_ptr<InMemoryStorage> InMemoryStorage::mInstance;
std::mutex InMemoryStorage::mInMemoryStorageAccessMutex;

InMemoryStorage* InMemoryStorage::GetInstance() {
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    if (!mInstance) mInstance.reset(new InMemoryStorage());
    return mInstance.get();
}

bool InMemoryStorage::ReInit() {
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    mPrincipal.clear();
    mIdentifier.clear();
    mInitialCachedUserId.clear();
    mTokenUserId.clear();
    return true;
}

std::string InMemoryStorage::GetPrincipal() {
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    return mPrincipal;
}

std::string InMemoryStorage::GetIdentifierForOZMInteraction() {
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    return mIdentifier;
}

std::string InMemoryStorage::GetInitialCachedUserId() {
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    return mInitialCachedUserId;
}

std::string InMemoryStorage::GetTokenUserId() {
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    return mTokenUserId;
}

void InMemoryStorage::SetPrincipal(const std::string& principal) {
    RyxLog(RyxLogDebug, mComponentName.c_str(), "Setting the in-memory principal");
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    mPrincipal = principal;
}

void InMemoryStorage::SetIdentifierForOZMInteraction(const std::string& identifier) {
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    mIdentifier = identifier;
}

void InMemoryStorage::SetInitialCachedUserId(const std::string& userId) {
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    mInitialCachedUserId = userId;
}

void InMemoryStorage::SetTokenUserId(const std::string& userId) {
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    mTokenUserId = userId;
}

void InMemoryStorage::Flush() {
    RyxLog(RyxLogDebug, mComponentName.c_str(), "Flushing the in-memory sign-in state");
    std::lock_guard<std::mutex> lock(mInMemoryStorageAccessMutex);
    mPrincipal.clear();
    mIdentifier.clear();
}

RyxStatusCode InMemoryStorage::GetOverrideStatusForLocalSignout() {
    RyxLog(RyxLogInfo, mComponentName.c_str(), "A local sign-out is reported as 404");
    return RyxStatusCode(404);
}

}  // namespace tarvo::ryx::internal

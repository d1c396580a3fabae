#include "identity/frame/SessionIdGenerator.h"

#include "identity/frame/HttpUtils.h"
#include "identity/frame/SecureClock.h"

namespace tarvo::ryx::internal {

std::unique_ptr<SessionIdGenerator> SessionIdGenerator::mInstance;
std::mutex SessionIdGenerator::mSessionIdMutex;

SessionIdGenerator* SessionIdGenerator::GetInstance() {
    std::lock_guard<std::mutex> lock(mSessionIdMutex);
    if (!mInstance) {
        std::string id = HttpUtils::GenerateRandomGuid() + "." + std::to_string(SecureClock::GetCurrentTimestamp(0));
        mInstance.reset(new SessionIdGenerator(std::move(id)));
    }
    return mInstance.get();
}

bool SessionIdGenerator::ReInit() {
    std::lock_guard<std::mutex> lock(mSessionIdMutex);
    mInstance.reset();
    return true;
}

const std::string& SessionIdGenerator::GetSessionId() const {
    // Waits for a creation or a reset in progress.
    { std::lock_guard<std::mutex> lock(mSessionIdMutex); }
    return mSessionId;
}

}  // namespace tarvo::ryx::internal

#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace tarvo::ryx::internal {

// The process-wide SDK session id: a random UUID text, "." and the time of
// its creation in milliseconds.
class SessionIdGenerator {
public:
    // The one instance, made with a new session id on first use.
    static SessionIdGenerator* GetInstance();
    // Destroys the instance, so that the next GetInstance makes a new id. Always true.
    static bool ReInit();

    // Valid until ReInit: callers copy it at once.
    const std::string& GetSessionId() const;

private:
    explicit SessionIdGenerator(std::string sessionId) : mSessionId(std::move(sessionId)) {}

    std::string mSessionId;

    static std::unique_ptr<SessionIdGenerator> mInstance;
    static std::mutex mSessionIdMutex;
};

}  // namespace tarvo::ryx::internal

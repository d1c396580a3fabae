#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace tarvo::ryx::internal {

class Logger;
class SessionIdGenerator;

// The identity SDK's process-wide hub: its application state, its one
// logger and the process-wide objects it hands out.
// Lock order: Logger::mLoggerMutex, the application-state mutex, the instance mutex.
class RYXLibFactory {
public:
    // The application states.
    static const std::string& kStateConfigured();
    static const std::string& kStateRuntimeConfigured();
    static const std::string& kStateShutdown();

    // Created on the first call; valid until ResetState.
    static RYXLibFactory* GetInstance();
    // Without force, the shut-down state is kept.
    static void SetAppState(const std::string& state, bool force);
    static std::string GetAppState();
    // The first call (or the first after ResetState) moves to the shut-down state.
    static void SetShutdown();
    // The SDK's logger with its component set to component; empty after
    // shut-down or on any failure. The first call's domain and sub-domain
    // name the log file and the saved log settings for the process. Callers
    // hold Logger::mLoggerMutex until their one call on it has returned.
    static std::shared_ptr<Logger> GetLoggerInstance(const std::string& component, const std::string& domain,
                                                     const std::string& subDomain);
    static SessionIdGenerator* GetSessionIdGenerator();
    // Destroys the factory (a later GetInstance makes a fresh one), makes a
    // new session id and forces the run-time configured state. False when
    // there was no factory.
    static bool ResetState();

    ~RYXLibFactory();
    RYXLibFactory(const RYXLibFactory&) = delete;
    RYXLibFactory& operator=(const RYXLibFactory&) = delete;

private:
    RYXLibFactory();
    std::shared_ptr<Logger> GetLoggerInstanceInternal(const std::string& component, const std::string& domain,
                                                      const std::string& subDomain);

    std::string mComponentName;
    std::shared_ptr<Logger> mLogger;
    bool mActive = true;
};

// The log identifier, the log file's name parts and the logger's fixed domain and sub-domain.
struct RyxLogNames {
    static const char* const kIdentifier;
    static const char* const kFilePrefix;
    static const char* const kFileDefaultPart;
    static const char* const kFileEnding;
    static const char* const kLoggerDomain;
    static const char* const kLoggerSubDomain;
};

}  // namespace tarvo::ryx::internal

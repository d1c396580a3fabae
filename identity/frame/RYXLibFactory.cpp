#include "identity/frame/RYXLibFactory.h"

#include "identity/frame/LogTargetDefault.h"
#include "identity/frame/Logger.h"
#include "identity/frame/LoggingCore.h"
#include "identity/frame/SessionIdGenerator.h"

namespace tarvo::ryx::internal {

const char* const RyxLogNames::kIdentifier = "RyxSdkLogTarget";
const char* const RyxLogNames::kFilePrefix = "RYXClient";
const char* const RyxLogNames::kFileDefaultPart = "Default";
const char* const RyxLogNames::kFileEnding = ".log";
const char* const RyxLogNames::kLoggerDomain = "TarvoRyx";
const char* const RyxLogNames::kLoggerSubDomain = "RyxSDK";

namespace {

// Process-wide statics that live to the very end of the process: a logging
// core or a detached thread may still reach them during exit.
struct FactoryStatics {
    std::mutex instanceMutex;
    RYXLibFactory* instance = nullptr;
    std::mutex stateMutex;
    std::string state;
    bool shutdownDone = false;
};

FactoryStatics& Statics() {
    static FactoryStatics* statics = new FactoryStatics();
    return *statics;
}

}  // namespace

const std::string& RYXLibFactory::kStateConfigured() {
    static const std::string* text = new std::string("RyxStateConfigured");
    return *text;
}
const std::string& RYXLibFactory::kStateRuntimeConfigured() {
    static const std::string* text = new std::string("RyxStateRuntimeConfigured");
    return *text;
}
const std::string& RYXLibFactory::kStateShutdown() {
    static const std::string* text = new std::string("RyxStateShutdown");
    return *text;
}

RYXLibFactory::RYXLibFactory() : mComponentName("RYXLibFactory") {}

RYXLibFactory::~RYXLibFactory() {
    if (mActive) SetShutdown();
    std::lock_guard<std::mutex> lock(Logger::mLoggerMutex);
    mLogger.reset();
}

RYXLibFactory* RYXLibFactory::GetInstance() {
    FactoryStatics& s = Statics();
    std::lock_guard<std::mutex> lock(s.instanceMutex);
    if (!s.instance) s.instance = new RYXLibFactory();
    return s.instance;
}

void RYXLibFactory::SetAppState(const std::string& state, bool force) {
    FactoryStatics& s = Statics();
    std::lock_guard<std::mutex> lock(s.stateMutex);
    if (force || s.state != kStateShutdown()) s.state = state;
}

std::string RYXLibFactory::GetAppState() {
    FactoryStatics& s = Statics();
    std::lock_guard<std::mutex> lock(s.stateMutex);
    return s.state;
}

void RYXLibFactory::SetShutdown() {
    FactoryStatics& s = Statics();
    {
        std::lock_guard<std::mutex> lock(s.stateMutex);
        if (s.shutdownDone) return;
        s.shutdownDone = true;
    }
    SetAppState(kStateShutdown(), false);
}

std::shared_ptr<Logger> RYXLibFactory::GetLoggerInstance(const std::string& component, const std::string& domain,
                                                         const std::string& subDomain) {
    try {
        FactoryStatics& s = Statics();
        std::lock_guard<std::mutex> lock(s.stateMutex);
        if (s.state == kStateShutdown()) return nullptr;
        return GetInstance()->GetLoggerInstanceInternal(component, domain, subDomain);
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<Logger> RYXLibFactory::GetLoggerInstanceInternal(const std::string& component,
                                                                 const std::string& domain,
                                                                 const std::string& subDomain) {
    if (!mLogger) {
        std::unique_ptr<LogTargetDefault> target(new LogTargetDefault(RyxLogNames::kIdentifier));
        target->setLogLevel(LOG_LEVEL_INFO, domain);
        std::string name = RyxLogNames::kFilePrefix;
        name += (domain.empty() && subDomain.empty()) ? std::string(RyxLogNames::kFileDefaultPart)
                                                      : domain + subDomain;
        name += RyxLogNames::kFileEnding;
        target->setLogFile(name, "");
        // A target that cannot be opened is not registered: its lines are dropped.
        if (LoggingCore::getInstance()->registerTarget(target.get())) target.release();
        auto logger = std::make_shared<Logger>(RyxLogNames::kIdentifier);
        logger->setSessionId(GetSessionIdGenerator()->GetSessionId().c_str());
        logger->setDomain(RyxLogNames::kLoggerDomain);
        logger->setSubDomain(RyxLogNames::kLoggerSubDomain);
        mLogger = std::move(logger);
    }
    mLogger->setComponent(component.c_str());
    return mLogger;
}

SessionIdGenerator* RYXLibFactory::GetSessionIdGenerator() { return SessionIdGenerator::GetInstance(); }

bool RYXLibFactory::ResetState() {
    FactoryStatics& s = Statics();
    RYXLibFactory* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.instanceMutex);
        if (!s.instance) return false;
        old = s.instance;
        old->mActive = false;
        s.instance = nullptr;
    }
    delete old;
    SessionIdGenerator::ReInit();
    SetAppState(kStateRuntimeConfigured(), true);
    std::lock_guard<std::mutex> lock(s.stateMutex);
    s.shutdownDone = false;
    return true;
}

}  // namespace tarvo::ryx::internal

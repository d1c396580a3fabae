#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/ApplicationMode.h"
#include "workflow/AnalyticsEventCode.h"

class ConfigXml;
class ESDMetaData;
class UserProfileWrapper;
namespace ambrel {
class Logger;
}

// The installer's analytics front end in the parent process: numbers the
// run's events, binds workflow states to them, fills each event with the
// default fields of the session, product, user, machine and installer and
// queues it to the ingest client. One lock keeps the current event of one
// sender from the next: the workflow's thread and the view's thread both send.
class AnalyticsManager {
public:
    // Initialises the ingest client for production.
    AnalyticsManager(ApplicationMode mode, ambrel::Logger* logger, ConfigXml* config, ESDMetaData* metadata,
                     UserProfileWrapper* profile);
    // Leaves the ingest client running: shutdown ends it.
    ~AnalyticsManager();
    AnalyticsManager(const AnalyticsManager&) = delete;
    AnalyticsManager& operator=(const AnalyticsManager&) = delete;

    void generateAndSetSessionID();
    void addStateToEventCodeMapping(BootstrapperState state, BootstrapperStatePos pos, EventCode code);
    void trackBootstrapperState(BootstrapperState state, BootstrapperStatePos pos);
    void setUserProfile(UserProfileWrapper* profile);
    void setProxy(const std::string& user, const std::string& password);
    // While off, every sender returns false without creating an event.
    void setAnalyticsStatus(bool enabled);
    bool getAnalyticsStatus() const { return enabled_.load(); }
    // On the current event; an empty key is skipped.
    void setEventProperty(const std::string& key, const std::string& value);
    // Copied into every later event; the flag name is not used.
    void addEventParamAnalytics(const std::string& flagName, const std::string& key, const std::string& value);

    // Creates and fills the current event; false when nothing was created.
    bool createDefaultEvent(EventCode code);
    bool createAndSendEvent(EventCode code);
    bool createAndSendEvent(EventCode code, const std::string& value);
    bool createAndSendErrorEvent(EventCode code, const std::string& value, const std::string& errorType,
                                 const std::string& errorCode, const std::string& errorDesc, bool retryable);
    bool createAndSendPIIEvent(EventCode code, const std::string& label);
    bool createAndSendInstallOptionsContinueEvent(EventCode code);
    bool createAndSendSuiteInstallCompleteEvent(EventCode code);
    // Sends what is queued and ends the ingest client; a second call does nothing.
    void shutdown();

    // The event being filled (its GUID handle); null when there is none.
    const char* currentEvent() const { return currentEvent_; }
    const std::string& sessionId() const { return sessionId_; }
    // The event name of the code in this mode; "" when the code is not sent here.
    std::string eventName(EventCode code) const;

private:
    void sendCurrentEvent();

    ConfigXml* config_;
    ESDMetaData* metadata_;
    UserProfileWrapper* profile_;
    std::atomic<bool> enabled_{true};
    std::string platform_ = "mac";
    std::string bitness_ = "64";
    std::string osVersion_;
    std::string sessionId_;
    ApplicationMode mode_;
    std::map<std::pair<BootstrapperState, BootstrapperStatePos>, EventCode> stateEvents_;
    std::map<EventCode, std::string> names_;
    std::map<EventCode, std::string> types_;
    std::map<EventCode, std::string> subtypes_;
    std::map<std::string, std::string> extraFields_;
    const char* currentEvent_ = nullptr;
    ambrel::Logger* logger_;
    std::string project_;
    std::string ingestType_;
    bool shutDown_ = false;
    // From createDefaultEvent to the send; recursive, since senders create first.
    mutable std::recursive_mutex mutex_;
};

#pragma once

#include <cstdio>
#include <string>

#include "core/ApplicationMode.h"
#include "core/ViewMediatorBase.h"

class ConfigXml;
class ESDMetaData;
class MessageGateway;
class ViewAnalytics;

// The view of a silent run: it answers every screen at once with the choice
// a silent install needs, prints progress and a few status lines, records the
// exit code from the errors it sees, and keeps the main thread in loadUI until
// the workflow says "quit".
class ViewMediatorSilent : public ViewMediatorBase {
public:
    // Writes a new line to out at once; out is standard output in a run.
    ViewMediatorSilent(MessageGateway* gateway, ConfigXml* config, ApplicationMode mode, ViewAnalytics* analytics,
                       ESDMetaData* metadata, std::FILE* out = stdout);
    // Prints "Exit Code: <code>" and ten blanks, unless a resource step
    // ended the run (its error road prints the code), and deletes the
    // temporary resource folder.
    ~ViewMediatorSilent() override;

    void loadUI() override;
    // The resource copies, before the workflow thread starts: one that
    // throws ends the run before anything waits for "UILoaded".
    void extractAndMapResources() override;
    void handleMessage(const std::string& name, const std::string& data) override;

    std::string lastProgress() const { return getLastProgress(); }

private:
    void handleError(const std::string& errorData, const std::string& detail, ErrorWorkflowType type,
                     bool isResumable);
    void updateProgress(const std::string& data);
    // An answer of the user, delivered to the workflow on this thread.
    void send(const std::string& name, const std::string& data = "");
    void print(const char* text);

    std::FILE* out_;
    void* quitEvent_;
    bool resourcesFailed_ = false;
};

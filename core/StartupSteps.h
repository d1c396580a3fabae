#pragma once

#include <string>

#include "core/MessageTarget.h"

class ApplicationContext;
class ViewMediatorBase;
class WorkFlowBase;

// The steps of a run that the application context calls into: mode choice,
// start-up checks, relaunch, configuration, the objects of the mode, the
// message gateway, analytics and native dialogs. One process-wide table;
// each entry is filled by the unit that does the work, and an entry whose
// unit is missing says so in the log and ends the run with an error.
struct StartupSteps {
    bool (*setApplicationMode)(ApplicationContext& context);
    bool (*checkForSanity)(ApplicationContext& context);
    bool (*runSelfFromTemp)(ApplicationContext& context);
    void (*parseConfiguration)(ApplicationContext& context);
    void (*checkSanityForZQDComponents)(ApplicationContext& context);

    WorkFlowBase* (*makeWorkflowManager)(ApplicationContext& context);
    WorkFlowBase* (*makeWorkFlowHelper)(ApplicationContext& context);
    ViewMediatorBase* (*makeViewMediator)(ApplicationContext& context, bool silent);

    void (*makeAnalytics)(ApplicationContext& context);
    void (*shutdownAnalytics)(ApplicationContext& context);
    void (*destroyAnalytics)(ApplicationContext& context);

    bool (*initializeGateway)(ApplicationContext& context, const std::string& pipeName);
    void (*sendMessage)(ApplicationContext& context, MessageTarget target, const std::string& name,
                        const std::string& data);
    void (*sendIPCMessage)(ApplicationContext& context, const std::string& envelope);
    void (*finalizeGateway)(ApplicationContext& context);
    void (*destroyGateway)(ApplicationContext& context);

    bool (*deleteSelfDirInTemp)(ApplicationContext& context);
    // Silent: the message and a new line on standard output; else a modal alert.
    void (*showNativeDialog)(bool silent, const std::string& message, const std::string& title);
    // The login user's Downloads folder.
    std::string (*downloadsFolder)();
};

StartupSteps& startupSteps();
// The table as the program ships it.
StartupSteps defaultStartupSteps();

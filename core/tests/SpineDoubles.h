#pragma once

// Test doubles for the neighbours of the application context: a workflow
// and a view mediator whose behaviour a test chooses, and the steps of the
// run that make them.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/QVBSException.h"
#include "core/StartupSteps.h"
#include "core/ViewMediatorBase.h"
#include "core/WorkFlowBase.h"

namespace lftest {

struct Scenario {
    ApplicationMode mode = kModeHelper;
    bool sanity = true;
    bool relaunch = false;
    bool gateway = true;
    enum Throw { kNone, kQVBS, kRuntime } workflowThrows = kNone;
    int throwCode = 0;
    int viewExitCode = 0;
    bool writeToStderr = false;
    // Signals the workflow sends its own process, in order, before it would end.
    std::vector<int> signals;
};

inline Scenario& scenario() {
    static Scenario s;
    return s;
}

// What the doubles saw, for tests that run in the test process itself.
struct Recorded {
    std::vector<std::string> sent;     // names sent through the gateway
    std::vector<std::string> dialogs;  // messages shown
    std::string isSilent;
    std::string downloadLocation;
    std::vector<std::string> delivered;  // "target:name:data" seen by the doubles
    std::vector<std::string> ipc;        // envelopes sent to the peer
};

inline Recorded& recorded() {
    static Recorded r;
    return r;
}

class FakeView : public ViewMediatorBase {
public:
    void loadUI() override {
        // The run is over when the workflow says so; never wait for ever.
        done_.get_future().wait_for(std::chrono::seconds(10));
    }
    void extractAndMapResources() override {}
    void handleMessage(const std::string& name, const std::string& data) override {
        recorded().delivered.push_back("view:" + name + ":" + data);
        if (name == "end") {
            setExitCode(scenario().viewExitCode);
            done_.set_value();
        }
    }

private:
    std::promise<void> done_;
};

class FakeWorkflow : public WorkFlowBase {
public:
    void runWorkFlowThread() override {
        if (scenario().writeToStderr) {
            std::fputs("noise from the workflow\n", stderr);
            std::fflush(stderr);
        }
        switch (scenario().workflowThrows) {
            case Scenario::kQVBS: throw QVBSException(scenario().throwCode, "");
            case Scenario::kRuntime: throw std::runtime_error("boom");
            case Scenario::kNone: break;
        }
        if (!scenario().signals.empty()) {
            // The run ends by the cancel that the signal sends.
            for (int signal : scenario().signals) kill(getpid(), signal);
            return;
        }
        ViewMediatorBase* view = ApplicationContext::getInstance().view();
        if (view) view->handleMessage("end", "");
    }
    void handleMessage(const std::string& name, const std::string& data) override {
        recorded().delivered.push_back("workflow:" + name + ":" + data);
    }
};

inline void installDoubles() {
    StartupSteps& s = startupSteps();
    s = defaultStartupSteps();
    s.setApplicationMode = [](ApplicationContext& c) {
        c.setMode(scenario().mode);
        return true;
    };
    s.checkForSanity = [](ApplicationContext&) { return scenario().sanity; };
    s.runSelfFromTemp = [](ApplicationContext&) { return scenario().relaunch; };
    s.parseConfiguration = [](ApplicationContext&) {};
    s.checkSanityForZQDComponents = [](ApplicationContext&) {};
    s.makeWorkflowManager = [](ApplicationContext&) -> WorkFlowBase* { return new FakeWorkflow(); };
    s.makeWorkFlowHelper = [](ApplicationContext&) -> WorkFlowBase* { return new FakeWorkflow(); };
    s.makeViewMediator = [](ApplicationContext&, bool) -> ViewMediatorBase* { return new FakeView(); };
    s.makeAnalytics = [](ApplicationContext&) {};
    s.initializeGateway = [](ApplicationContext& c, const std::string&) {
        recorded().isSilent = c.config()->getValueForKey("isSilent");
        recorded().downloadLocation = c.config()->getPackageDownloadLocation();
        return scenario().gateway;
    };
    s.sendMessage = [](ApplicationContext&, MessageTarget, const std::string& name, const std::string&) {
        recorded().sent.push_back(name);
        std::printf("sent:%s\n", name.c_str());
        // The view's Cancel ends the run of a workflow double.
        if (name == "cancelClicked" && ApplicationContext::getInstance().view())
            ApplicationContext::getInstance().view()->handleMessage("end", "");
    };
    s.sendIPCMessage = [](ApplicationContext&, const std::string& envelope) { recorded().ipc.push_back(envelope); };
    s.showNativeDialog = [](bool, const std::string& message, const std::string&) {
        recorded().dialogs.push_back(message);
    };
}

}  // namespace lftest

#pragma once

// A WorkflowManager that runs a graph of the test's own: each state's
// behaviour is a function the test sets.

#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "workflow/WorkflowManager.h"

namespace wftest {

class ScriptedWorkflow : public WorkflowManager {
public:
    using Behaviour = std::function<int(ScriptedWorkflow&)>;
    struct Row {
        int from;
        int event;
        int to;
    };

    ScriptedWorkflow(ConfigXml* config, MessageGateway* gateway, ESDMetaData* metadata,
                     ApplicationMode mode = kModeProductInstall, AnalyticsManager* analytics = nullptr)
        : WorkflowManager(config, mode, gateway, analytics, metadata) {}

    void setState(int id, Behaviour behaviour) { behaviours_[id] = std::move(behaviour); }
    void setRows(std::vector<Row> rows) { rows_ = std::move(rows); }

    void constructWorkFlow() override {
        machine().initializeMachine();
        for (const auto& state : behaviours_) defineState(state.first, &ScriptedWorkflow::trampoline, kNoEvent, kNoEvent);
        for (const Row& row : rows_) machine().addTransition(row.from, row.to, row.event);
    }

    // How often each state ran, in order.
    std::vector<int> ran() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ran_;
    }

    // Waits as the real states do.
    int waitForUser() {
        waitUserAction();
        return pendingEvent();
    }
    int waitForHelper() {
        waitHelperAction();
        return pendingEvent();
    }

private:
    static int trampoline(void* context) {
        ScriptedWorkflow* self = static_cast<ScriptedWorkflow*>(context);
        const int id = self->stateMachine().getCurrentState();
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->ran_.push_back(id);
        }
        return self->behaviours_.at(id)(*self);
    }

    std::map<int, Behaviour> behaviours_;
    std::vector<Row> rows_;
    std::mutex mutex_;
    std::vector<int> ran_;
};

}  // namespace wftest

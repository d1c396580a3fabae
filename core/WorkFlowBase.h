#pragma once

#include <string>

#include "core/MessageTarget.h"
#include "utils/NativeThread.h"

class MessageGateway;

// Base of the parent's and the elevated helper's workflow. handleMessage
// receives every message for the workflow, on the sender's thread.
class WorkFlowBase {
public:
    // The gateway is not owned; without one, sendMessage drops.
    explicit WorkFlowBase(MessageGateway* gateway = nullptr);
    virtual ~WorkFlowBase();
    WorkFlowBase(const WorkFlowBase&) = delete;
    WorkFlowBase& operator=(const WorkFlowBase&) = delete;

    virtual void runWorkFlowThread() = 0;
    virtual void handleMessage(const std::string& name, const std::string& data) = 0;

    // inThread: start one worker thread running runWorkFlowThread and return
    // at once (throws std::exception when one already runs or cannot be
    // made); otherwise run it on the calling thread.
    void startWorkflow(bool inThread);
    // Joins the worker thread when one was started; the owner calls it
    // before deleting the workflow so that no thread outlives its object.
    void waitForWorkflowThread();

    void sendMessage(MessageTarget target, const std::string& name, const std::string& data);
    MessageGateway* gateway() const { return gateway_; }

private:
    static void threadMain(void* self);

    MessageGateway* gateway_;
    AMBRELUtils::NativeThread thread_;
    bool started_ = false;
};

#include "core/WorkFlowBase.h"

#include <pthread.h>

#include <exception>

#include "core/AppLog.h"
#include "core/MessageGateway.h"

namespace {
const char* kClass = "WorkflowBase";
}

WorkFlowBase::WorkFlowBase(MessageGateway* gateway) : gateway_(gateway), thread_(false) {}

WorkFlowBase::~WorkFlowBase() = default;

void WorkFlowBase::threadMain(void* self) {
    // No exception may leave a thread.
    try {
        static_cast<WorkFlowBase*>(self)->runWorkFlowThread();
    } catch (...) {
        LF_APPLOG(50, kClass, "Workflow thread ended with an exception.");
    }
}

void WorkFlowBase::startWorkflow(bool inThread) {
    if (!inThread) {
        runWorkFlowThread();
        return;
    }
    if (started_) {
        LF_APPLOG(40, kClass, "StartWorkflow: thread (%d) is already running",
                  static_cast<int>(thread_.getHandle()));
        throw std::exception();
    }
    if (!thread_.createNativeThread(&WorkFlowBase::threadMain, this)) {
        LF_APPLOG(40, kClass, "failed to create a new worker thread.");
        throw std::exception();
    }
    started_ = true;
}

void WorkFlowBase::waitForWorkflowThread() {
    if (!started_ || pthread_equal(thread_.getHandle(), pthread_self())) return;
    int status = 0;
    thread_.waitForFinish(&status, false);
    started_ = false;
}

void WorkFlowBase::sendMessage(MessageTarget target, const std::string& name, const std::string& data) {
    if (gateway_) gateway_->sendMessage(target, name, data);
}

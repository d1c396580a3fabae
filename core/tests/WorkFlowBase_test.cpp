#include "core/WorkFlowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

namespace {

class GatedWorkflow : public WorkFlowBase {
public:
    void runWorkFlowThread() override {
        ranOn = std::this_thread::get_id();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fail) throw std::runtime_error("workflow failed");
    }
    void handleMessage(const std::string&, const std::string&) override {}
    std::atomic<bool> release{false};
    bool fail = false;
    std::thread::id ranOn;
};

TEST(WorkFlowBase, OneWorkerThreadAtATime) {
    GatedWorkflow w;
    w.startWorkflow(true);
    EXPECT_THROW(w.startWorkflow(true), std::exception);
    w.release = true;
    w.waitForWorkflowThread();
    EXPECT_NE(w.ranOn, std::this_thread::get_id());
}

TEST(WorkFlowBase, InlineRunAndContainedThreadFailure) {
    GatedWorkflow inlineRun;
    inlineRun.release = true;
    inlineRun.startWorkflow(false);
    EXPECT_EQ(inlineRun.ranOn, std::this_thread::get_id());

    // An exception on the worker thread ends that thread, not the process.
    GatedWorkflow failing;
    failing.fail = true;
    failing.release = true;
    failing.startWorkflow(true);
    failing.waitForWorkflowThread();
}

}  // namespace

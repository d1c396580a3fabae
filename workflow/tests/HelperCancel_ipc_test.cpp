// A cancel that reaches the helper before its product thread has loaded the
// install engine: the operation stops before the engine starts, and the
// cancel is answered only then.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "core/ApplicationMode.h"
#include "core/MessageData.h"
#include "testing/support/ScratchDir.h"
#include "workflow/WorkFlowHelper.h"
#include "workflow/tests/WorkflowTestKit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds each product thread before it loads the engine until released.
class HeldHelper : public WorkFlowHelper {
public:
    using WorkFlowHelper::WorkFlowHelper;

    // Compares a running count rather than a flag, so a thread that was held before this call is
    // seen at once and the caller cannot miss the wake-up. Round two asks for two holds, as the
    // count is never reset.
    bool waitHeld(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return held_ >= count; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++released_;
        changed_.notify_all();
    }

protected:
    // Each call takes a ticket from held_: the first thread gets 1 and goes on once released_
    // reaches 1, the second gets 2 and needs a second release(). One release therefore does not
    // let a later thread through. The ten-second limit keeps a failed test from leaving this
    // thread waiting for good.
    void beforeEngineLoad() override {
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t mine = ++held_;
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [&] { return released_ >= mine; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t held_ = 0;
    size_t released_ = 0;
};

TEST(HelperCancel, ACancelBeforeTheEngineLoadsStopsTheOperationBeforeItsAnswer) {
    lftest::ScratchDir scratch;
    lftest::ScopedEnv root("TRV_ROOT", scratch / "root");
    wftest::ScratchLog log;
    const std::string box = scratch / "root/Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox";
    fs::create_directories(box);
    // With the engine and its signature in place, a missing engine cannot be the reason why
    // nothing gets installed.
    fs::copy_file(LF_QVIM_LIBRARY, box + "/QVIM.dylib");
    fs::copy_file(std::string(LF_QVIM_LIBRARY) + ".trvsig", box + "/QVIM.dylib.trvsig");
    const std::string location = scratch / "root/Applications/Sample";
    const std::string request = getMessageXMLForData(
        {{"driverXMLData",
          "<DriverInfo><ProductInfo><KORRCode>LFSAMPLE</KORRCode><VerrinVersion>1.2.0</VerrinVersion>"
          "<Platform>osx10-64</Platform><BaseVersion>1.0</BaseVersion></ProductInfo></DriverInfo>"},
         {"installLocation", location}});

    wftest::RecordingGateway recorder;
    HeldHelper helper(nullptr, kModeHelper, recorder.gateway());
    recorder.setWorkflow(&helper);
    std::thread running([&] { helper.runWorkFlowThread(); });
    ASSERT_TRUE(recorder.waitFor(kTargetPeer, "genericError"));  // no pipes in this test
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        recorder.deliver("installQVProduct", request);
        ASSERT_TRUE(helper.waitHeld(round));
        recorder.deliver("cancelQVProduct");
        // Nothing is answered while the product thread could still start the engine.
        EXPECT_FALSE(recorder.waitFor(kTargetPeer, "qvCancelComplete", round, 300ms));
        // Released only after the silent 300 ms, so the answer awaited next can be tied to the
        // product thread having gone on. The recorder keeps the earlier answers, hence the count
        // of round: the second pass needs two.
        helper.release();
        EXPECT_TRUE(recorder.waitFor(kTargetPeer, "qvCancelComplete", round, 5s));
    }
    recorder.deliver("quit");
    running.join();
    recorder.waitDelivered();
    // The helper is declared after the recorder and is destroyed first, so the recorder must let
    // go of its pointer here, once the deliveries are done.
    recorder.setWorkflow(nullptr);
    for (const wftest::Sent& s : recorder.sent()) {
        EXPECT_NE(s.name, "qvInstallComplete");
        EXPECT_NE(s.name, "qvInstallError");
        EXPECT_NE(s.name, "qvInstallProgress");
    }
    EXPECT_FALSE(fs::exists(location));
    EXPECT_EQ(log.count("The operation was cancelled before the engine started; nothing is installed."), 2u)
        << log.text();
    EXPECT_EQ(log.count("zqim_startWorkflowWithMode"), 0u);
}

}  // namespace

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "signin/RyxSSOHandler.h"
#include "signin/tests/RecurringChecksEnv.h"

namespace {

using namespace recurringtest;
using tarvo::ryx::internal::RyxSSOHandler;
using tarvo::ryx::internal::RyxSharedFileNames;
using tarvo::ryxcontroller::AuthCheckTrigger;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The 5-second delivery delay becomes 500 ms.
constexpr uint32_t kDivisor = 10;

class SsoWatcher : public sdktest::SdkScratchTest {
protected:
    struct Delivery {
        AuthCheckTrigger trigger;
        Clock::time_point at;
    };

    void SetUp() override { handler_ = create(); }
    void TearDown() override {
        if (handler_) handler_->Stop();
    }
    std::shared_ptr<RyxSSOHandler> create() {
        auto handler = RyxSSOHandler::Create(
            [this](AuthCheckTrigger trigger) {
                std::lock_guard<std::mutex> lock(mutex_);
                deliveries_.push_back({trigger, Clock::now()});
            },
            nullptr);
        handler->SetTimeDivisor(kDivisor);
        return handler;
    }
    std::vector<Delivery> deliveries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return deliveries_;
    }
    bool waitForDeliveries(size_t count, int timeoutMs = 3000) {
        return WaitUntil([&] { return deliveries().size() >= count; }, timeoutMs);
    }
    // Long enough for a delayed delivery to have come.
    static void settle() { std::this_thread::sleep_for(milliseconds(900)); }
    // A whole second after the watch started, and later each time.
    time_t nextSecond() { return ++second_; }
    void startWatching() {
        handler_->StartWatching();
        // The precise clock, as the handler reads it: time() may lag behind it.
        second_ = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        ASSERT_TRUE(WaitUntil(WatchIsArmed, 3000));
    }
    const std::string& stateFile() const { return handler_->GetStateFilePath(); }
    const std::string& statusFile() const { return handler_->GetStatusFilePath(); }

    std::shared_ptr<RyxSSOHandler> handler_;
    std::mutex mutex_;
    std::vector<Delivery> deliveries_;
    time_t second_ = 0;
};

TEST_F(SsoWatcher, PathsAreTheSharedFilesInOneFolder) {
    const std::string folder = home_.path() + "/Library/Application Support/" + RyxSharedFileNames::kStateFolder;
    EXPECT_EQ(stateFile(), folder + "/.tarvosigninstatefile");
    EXPECT_EQ(statusFile(), folder + "/.tarvostatusnotification");
    EXPECT_TRUE(handler_->IsStopped()) << "nothing runs until StartWatching";
}

TEST_F(SsoWatcher, FirstTriggerComesAtOnceLaterOnesAfterTheDelayCoalesced) {
    startWatching();
    const auto first = Clock::now();
    ChildWrite(stateFile(), "SIGNIN", nextSecond());
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(deliveries()[0].trigger, tarvo::ryxcontroller::AuthCheckTriggerSignedInElsewhere);
    EXPECT_LT(deliveries()[0].at - first, milliseconds(300));

    const auto second = Clock::now();
    ChildWrite(stateFile(), "SIGNOUT", nextSecond());
    ASSERT_TRUE(waitForDeliveries(2));
    EXPECT_EQ(deliveries()[1].trigger, tarvo::ryxcontroller::AuthCheckTriggerSignedOutElsewhere);
    EXPECT_GE(deliveries()[1].at - second, milliseconds(450)) << "within the delay of the last delivery";

    // Two changes while one delivery waits: one delivery, the later trigger.
    ChildWrite(stateFile(), "SIGNIN", nextSecond());
    ChildWrite(statusFile(), "RENEW", nextSecond());
    ASSERT_TRUE(waitForDeliveries(3));
    settle();
    ASSERT_EQ(deliveries().size(), 3u);
    EXPECT_EQ(deliveries()[2].trigger, tarvo::ryxcontroller::AuthCheckTriggerStatusChanged);
}

TEST_F(SsoWatcher, ChangeWithinTheSecondOfTheLastHandledOneIsIgnored) {
    startWatching();
    const time_t handled = nextSecond();
    ChildWrite(stateFile(), "SIGNIN", handled);
    ASSERT_TRUE(waitForDeliveries(1));
    ChildWrite(stateFile(), "SIGNIN", handled);
    settle();
    EXPECT_EQ(deliveries().size(), 1u) << "the same second as the handled change";
    ChildWrite(stateFile(), "SIGNIN", handled + 1);
    ASSERT_TRUE(waitForDeliveries(2));
    EXPECT_EQ(deliveries()[1].trigger, tarvo::ryxcontroller::AuthCheckTriggerSignedInElsewhere);
}

// Any program of the user writes these files: only the length and a
// printable start of other content reach the log, and such a change is not
// marked as handled.
TEST_F(SsoWatcher, OtherContentIsLoggedByLengthAndPrintableStartOnly) {
    struct Case {
        std::string content;
        std::string logged;
    } cases[] = {
        {"SIGNIN\n", "unknown content of 7 bytes: \"SIGNIN?\""},
        {"signin", "unknown content of 6 bytes: \"signin\""},
        {std::string("\x01\xff", 2) + std::string(70, 'k') + "SECRET-TAIL",
         "unknown content of 83 bytes: \"??" + std::string(62, 'k') + "\""},
    };
    startWatching();
    for (const Case& k : cases) {
        const time_t at = nextSecond();
        ChildWrite(stateFile(), k.content, at);
        ASSERT_TRUE(WaitUntil([&] { return sdkLog().find(k.logged) != std::string::npos; }, 3000)) << k.logged;
        EXPECT_EQ(sdktest::countOf(sdkLog(), k.logged), 1u);
        // Not marked: the word written within the same second still counts.
        const size_t before = deliveries().size();
        ChildWrite(stateFile(), "SIGNOUT", at);
        ASSERT_TRUE(waitForDeliveries(before + 1)) << k.logged;
    }
    EXPECT_EQ(sdkLog().find("SECRET-TAIL"), std::string::npos);
    for (const Delivery& d : deliveries())
        EXPECT_EQ(d.trigger, tarvo::ryxcontroller::AuthCheckTriggerSignedOutElsewhere);
}

TEST_F(SsoWatcher, StatusWordInTheStateFileGoesByTheStatusFilesTimes) {
    startWatching();
    const time_t statusChanged = nextSecond();
    // Unknown content: the status file's change stays unhandled.
    ChildWrite(statusFile(), "x", statusChanged);
    ChildWrite(stateFile(), "RENEW", nextSecond());
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(deliveries()[0].trigger, tarvo::ryxcontroller::AuthCheckTriggerStatusChanged);
    // The status file has not changed since: a second status word in the state file is old news.
    ChildWrite(stateFile(), "RENEW", nextSecond());
    settle();
    EXPECT_EQ(deliveries().size(), 1u);
    // A hook-only word starts no trigger at all.
    ChildWrite(statusFile(), "HOOKNOTIFY", nextSecond());
    settle();
    EXPECT_EQ(deliveries().size(), 1u);
}

TEST_F(SsoWatcher, FileWrittenBeforeTheWatchIsIgnoredUntilItChanges) {
    ChildWrite(stateFile(), "SIGNOUT", time(nullptr) - 10);
    startWatching();
    // An attribute change reports the file without a newer time.
    ASSERT_EQ(chmod(stateFile().c_str(), 0640), 0);
    settle();
    EXPECT_TRUE(deliveries().empty());
    ChildWrite(stateFile(), "SIGNOUT", nextSecond());
    ASSERT_TRUE(waitForDeliveries(1));
}

TEST_F(SsoWatcher, UnreadableOrUnwatchableFilesGiveOneErrorLine) {
    startWatching();
    ChildWrite(stateFile(), "", nextSecond(), true);
    ASSERT_TRUE(WaitUntil([&] { return sdkLog().find("watcher status 2") != std::string::npos; }, 3000));
    EXPECT_EQ(sdktest::countOf(sdkLog(), "watcher status 2"), 1u);
    handler_->Stop();

    // The folder is gone before the watch starts: said once, and the watch ends.
    handler_ = create();
    std::filesystem::remove_all(std::filesystem::path(stateFile()).parent_path());
    handler_->StartWatching();
    const char* const unwatchable = "the shared sign-in folder cannot be watched";
    ASSERT_TRUE(WaitUntil([&] { return sdkLog().find(unwatchable) != std::string::npos; }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return ThreadsNamed("RyxSSOFileWatch") == 0; }, 3000));
    EXPECT_EQ(sdktest::countOf(sdkLog(), unwatchable), 1u);
    EXPECT_TRUE(deliveries().empty());
}

TEST_F(SsoWatcher, StopDropsAWaitingDelivery) {
    startWatching();
    ChildWrite(stateFile(), "SIGNIN", nextSecond());
    ASSERT_TRUE(waitForDeliveries(1));
    ChildWrite(stateFile(), "SIGNOUT", nextSecond());
    std::this_thread::sleep_for(milliseconds(100));
    handler_->Stop();
    settle();
    EXPECT_EQ(deliveries().size(), 1u);
}

TEST_F(SsoWatcher, StopAtAnyMomentOfTheStartEndsTheWatchPromptly) {
    for (int i = 0; i < 60; ++i) {
        std::shared_ptr<RyxSSOHandler> handler = create();
        handler->StartWatching();
        // From before the watch thread runs to its running loop.
        std::this_thread::sleep_for(std::chrono::microseconds((i % 6) * 300));
        const auto stopping = Clock::now();
        handler->Stop();
        ASSERT_LT(Clock::now() - stopping, milliseconds(1000)) << "round " << i;
        ASSERT_EQ(ThreadsNamed("RyxSSOFileWatch"), 0) << "round " << i;
    }
}

TEST_F(SsoWatcher, CreateEndsTheWatchingHandlersWatchFirst) {
    startWatching();
    ASSERT_TRUE(WaitUntil([&] { return ThreadsNamed("RyxSSOFileWatch") == 1; }, 3000));
    std::shared_ptr<RyxSSOHandler> old = handler_;
    handler_ = create();
    EXPECT_TRUE(old->IsStopped());
    EXPECT_EQ(ThreadsNamed("RyxSSOFileWatch"), 0);
    EXPECT_TRUE(handler_->IsStopped());
    startWatching();
    ChildWrite(stateFile(), "SIGNOUT", nextSecond());
    ASSERT_TRUE(waitForDeliveries(1));
}

}  // namespace

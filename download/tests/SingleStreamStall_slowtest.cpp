#include <gtest/gtest.h>

#include "download/tests/DownloadFixture.h"

namespace {

using SingleStreamStall = dletest::CdnFixture;

// The engine's 60-second stall limit shortened: each try of the single stream
// times out after a second, until the retry budget of time-outs is spent.
TEST_F(SingleStreamStall, AServerThatSendsNothingEndsInTheTimeOutError) {
    dleTimings().singleStreamStallSeconds = 1;
    dleTimings().readPollRounds = 1;
    const std::string url = addFile("quiet.bin", std::string(5000, 'q'));
    lftest::Fault quiet;
    quiet.delayMs = 600000;
    server_.setFault("/cdn/quiet.bin", quiet);
    DLEInputStruct in = input(url);
    in.preferences.singleStreamDownload = true;
    DLEFileDownloadHandle* h = open(in);
    ASSERT_EQ(h->startDownload(), 0);
    ASSERT_TRUE(recorder_.waitEnded(90));
    for (int i = 0; i < 200 && recorder_.errorsSeen().empty(); ++i) usleep(10000);
    const auto errors = recorder_.errorsSeen();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].errorType, -45);
    EXPECT_EQ(errors[0].extendedErrorCode, 60);
    EXPECT_EQ(errors[0].errorMessage,
              "Either the server is not responding or the network bandwidth is too low. Try after some time.");
    EXPECT_TRUE(log_.has("Inside downloadAllPendingBytesForWholeFile. Single stream call timed-out."));
    EXPECT_FALSE(recorder_.complete);
    EXPECT_EQ(access((out_ / "quiet.bin").c_str(), F_OK), -1);
}

}  // namespace

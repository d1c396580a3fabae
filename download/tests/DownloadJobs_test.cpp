#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "download/engine/DLEJobs.h"
#include "download/engine/DownloadGlobalData.h"
#include "download/tests/DownloadFixture.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// A session on one CDN file, with its data file ready, and segment 0 of it.
class DownloadJobs : public dletest::CdnFixture {
protected:
    void prepare(size_t size, bool quintor = false, uint64_t rateCap = 0) {
        bytes_ = dletest::RandomBytes(size);
        lftest::CdnBehaviour cdn;
        cdn.rateCap = rateCap;
        server_.setCdnBehaviour(cdn);
        DLEInputStruct in = input(addFile("j.bin", bytes_));
        in.preferences.useQuintorDownload = quintor;
        ASSERT_TRUE(global_.initialize(&in));
        ASSERT_TRUE(global_.initializeFileDownload());
        ASSERT_TRUE(global_.segmentPool.reserveSize(1));
        ASSERT_TRUE(global_.segmentPool.createAndGetSegmentFromPool(0, &segment_));
        segment_->init(0, size, 0);
    }

    std::vector<FileSerializerJob*> queuedWrites() {
        std::vector<FileSerializerJob*> out;
        BaseJob* job = nullptr;
        while (global_.jobs.popNextJob(&job, JOB_FILE_WRITE)) out.push_back(static_cast<FileSerializerJob*>(job));
        return out;
    }

    DownloadGlobalData global_;
    DataSegment* segment_ = nullptr;
    std::string bytes_;
};

TEST(DownloadJobsStates, PauseResumeAndTerminateFollowTheJobState) {
    dletest::EngineLogScope log;
    struct Case {
        uint32_t from;
        const char* op;
        bool answer;
        uint32_t to;
    };
    const Case cases[] = {
        {STATE_RUNNING, "pause", true, STATE_PAUSING},   {STATE_PAUSING, "pause", true, STATE_PAUSED},
        {STATE_PAUSED, "resume", true, STATE_RUNNING},   {STATE_STOPPED, "pause", false, STATE_STOPPED},
        {STATE_COMPLETE, "resume", false, STATE_COMPLETE}, {STATE_STOPPING, "pause", false, STATE_STOPPING},
        {STATE_COMPLETE, "terminate", true, STATE_STOPPED}, {STATE_PAUSED, "terminate", true, STATE_STOPPING},
        {STATE_RUNNING, "terminate", true, STATE_STOPPING},
    };
    for (const Case& c : cases) {
        DownloadJob job(1);
        EXPECT_EQ(job.state(), STATE_PAUSED);
        job.setState(c.from);
        const std::string op = c.op;
        const bool answer = op == "pause" ? job.pauseJob() : op == "resume" ? job.resumeJob() : job.terminateJob();
        EXPECT_EQ(answer, c.answer) << c.from << " " << op;
        EXPECT_EQ(job.state(), c.to) << c.from << " " << op;
    }
}

TEST(DownloadJobsStates, QueuesPoolsAndThreadsOnTheirEdges) {
    dletest::EngineLogScope log;
    JobPoolContainer queues;
    BaseJob* out = reinterpret_cast<BaseJob*>(0x1);
    EXPECT_FALSE(queues.popNextJob(&out, JOB_DOWNLOAD));
    EXPECT_EQ(out, reinterpret_cast<BaseJob*>(0x1));
    EXPECT_FALSE(queues.enqueueJob(nullptr, JOB_DOWNLOAD));
    DownloadJob stray(9);
    EXPECT_FALSE(queues.enqueueJob(&stray, JOB_TYPE_END));

    WorkerThread bad;
    EXPECT_FALSE(bad.init(JOB_TYPE_END, &queues));
    EXPECT_FALSE(bad.init(JOB_DOWNLOAD, nullptr));
    EXPECT_FALSE(bad.run());

    DLEThreadPool pool;
    pool.setContainer(&queues);
    EXPECT_TRUE(pool.initThreads(0));
    EXPECT_EQ(pool.getThreadCount(), 0u);
    ASSERT_TRUE(pool.initThreads(3));
    pool.activateAllThreads();
    EXPECT_EQ(pool.getActiveThreadCount(), 3u);
    pool.deactivateNextThread();
    EXPECT_EQ(pool.getActiveThreadCount(), 2u);
    const auto threads = pool.threads();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_TRUE(threads[0].active);
    EXPECT_TRUE(threads[1].active);
    EXPECT_FALSE(threads[2].active);
    pool.activateNextThread();
    EXPECT_TRUE(pool.threads()[2].active);
    pool.pauseAllThreads();
    for (const auto& t : pool.threads()) EXPECT_EQ(t.state, STATE_PAUSED);
    pool.terminateAllThreads();
    EXPECT_EQ(pool.getThreadCount(), 0u);
}

TEST_F(DownloadJobs, WriterGetsPiecesOfAtLeast256KiBAndALastOneAtTheSegmentEnd) {
    prepare(2 * kMiB);
    DownloadJob job(0);
    ASSERT_TRUE(job.initialize(&global_, segment_, 0));
    EXPECT_EQ(job.execute(0), JOB_FINISHED);
    const std::vector<FileSerializerJob*> writes = queuedWrites();
    ASSERT_GE(writes.size(), 2u);
    uint64_t next = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        const bool last = i + 1 == writes.size();
        EXPECT_EQ(writes[i]->bufferOffset(), next);
        EXPECT_EQ(writes[i]->fileOffset(), next);
        EXPECT_EQ(writes[i]->lastPiece(), last);
        if (!last) {
            EXPECT_GE(writes[i]->byteCount(), 0x40000u);
        }
        next += writes[i]->byteCount();
    }
    EXPECT_EQ(next, 2 * kMiB);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(segment_->buffer()), 2 * kMiB), bytes_);
    for (FileSerializerJob* w : writes) delete w;
}

TEST_F(DownloadJobs, QuintorWritesTheWholeSegmentOnceItIsComplete) {
    prepare(kMiB, true);
    DownloadJob job(0);
    ASSERT_TRUE(job.initialize(&global_, segment_, 0));
    EXPECT_EQ(job.execute(0), JOB_FINISHED);
    const std::vector<FileSerializerJob*> writes = queuedWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]->bufferOffset(), 0u);
    EXPECT_EQ(writes[0]->byteCount(), kMiB);
    EXPECT_TRUE(writes[0]->lastPiece());
    // The writer stores it and records the segment as complete.
    global_.segmentsLeft = 1;
    EXPECT_EQ(writes[0]->execute(0), JOB_FINISHED);
    EXPECT_EQ(global_.segmentsLeft, 0);
    EXPECT_EQ(global_.progressBytes, kMiB);
    uint64_t recorded = 0;
    ASSERT_TRUE(global_.zebd.getBytesDownloadedForSegment(0, recorded));
    EXPECT_EQ(recorded, kMiB);
    delete writes[0];
}

TEST_F(DownloadJobs, APausedJobGoesBackToTheFrontWithItsBytesAFailedOneStartsOver) {
    prepare(2 * kMiB, false, 512 * 1024);
    JobPoolContainer& queues = global_.jobs;
    auto* job = new DownloadJob(0);
    ASSERT_TRUE(job->initialize(&global_, segment_, 0));
    ASSERT_TRUE(queues.enqueueJob(job, JOB_DOWNLOAD));
    WorkerThread worker;
    ASSERT_TRUE(worker.init(JOB_DOWNLOAD, &queues));
    ASSERT_TRUE(worker.run());
    ASSERT_TRUE(worker.resume());
    while (global_.totalBytesReceived < 300 * 1024) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A second job queued meanwhile must not overtake the paused one.
    auto* other = new DownloadJob(7);
    ASSERT_TRUE(other->initialize(&global_, segment_, 0));
    ASSERT_TRUE(queues.enqueueJob(other, JOB_DOWNLOAD));
    ASSERT_TRUE(worker.pause());
    while (worker.state() != STATE_PAUSED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    BaseJob* front = nullptr;
    ASSERT_TRUE(queues.popNextJob(&front, JOB_DOWNLOAD));
    EXPECT_EQ(front, job);
    EXPECT_EQ(front->state(), STATE_STOPPED);
    EXPECT_GE(job->bytesDownloaded(), 300u * 1024);
    EXPECT_LT(job->bytesDownloaded(), 2 * kMiB);
    worker.terminate();
    worker.waitTillTerminate();

    // The same job fails on a dropped connection: it answers 1 and its
    // reset starts the segment over.
    dleTimings().droppedConnectionSleepMs = 0;
    lftest::Fault drop;
    drop.drop = true;
    server_.setFault("/cdn/j.bin", drop);
    EXPECT_EQ(job->execute(0), JOB_FAILED);
    EXPECT_EQ(job->state(), STATE_STOPPED);
    job->reset();
    EXPECT_EQ(job->bytesDownloaded(), 0u);
    EXPECT_EQ(segment_->bytesPresent(), 0u);
    server_.clearFaults();
    server_.setCdnBehaviour(lftest::CdnBehaviour());
    const uint64_t before = server_.received().size();
    EXPECT_EQ(job->execute(0), JOB_FINISHED);
    EXPECT_EQ(server_.received()[before].header("Range"), "bytes=0-2097151");
    delete job;
    for (FileSerializerJob* w : queuedWrites()) delete w;
}

TEST_F(DownloadJobs, AFatalAnswerLeavesTheJobInErrorState) {
    prepare(1000);
    lftest::Fault gone;
    gone.status = 404;
    server_.setFault("/cdn/j.bin", gone);
    DownloadJob job(0);
    ASSERT_TRUE(job.initialize(&global_, segment_, 0));
    EXPECT_EQ(job.execute(0), JOB_FAILED);
    EXPECT_EQ(job.state(), STATE_ERROR);
    ErrorStruct error;
    InternalErrorTypes type = ERROR_NONE;
    EXPECT_EQ(global_.handleNextError(error, type), kActionFatal);
    EXPECT_EQ(type, ERROR_HTTP_NOT_FOUND);
}

}  // namespace

namespace {

// Four jobs start their segments while a communicator switches quintor
// reading off: the switch is read and cleared without a data race.
TEST_F(DownloadJobs, TheQuintorSwitchIsClearedWhileJobsStartSegments) {
    constexpr uint64_t kSegment = 0x10000;
    prepare(4 * kSegment, true);
    ASSERT_TRUE(global_.preference.quintorDownload());
    ASSERT_TRUE(global_.segmentPool.reserveSize(4));
    std::vector<std::unique_ptr<DownloadJob>> jobs;
    for (uint32_t i = 0; i < 4; ++i) {
        DataSegment* segment = nullptr;
        ASSERT_TRUE(global_.segmentPool.createAndGetSegmentFromPool(i, &segment));
        segment->init(i * kSegment, kSegment, i);
        jobs.emplace_back(new DownloadJob(i));
        ASSERT_TRUE(jobs.back()->initialize(&global_, segment, 0));
    }
    std::vector<std::future<int>> results;
    for (uint32_t i = 0; i < 4; ++i) {
        results.push_back(std::async(std::launch::async, [&, i] { return jobs[i]->execute(i); }));
    }
    global_.preference.switchQuintorDownloadOff();
    for (auto& r : results) EXPECT_EQ(r.get(), JOB_FINISHED);
    EXPECT_FALSE(global_.preference.quintorDownload());
    for (FileSerializerJob* w : queuedWrites()) delete w;
}

TEST_F(DownloadJobs, ASegmentStartsOnlyWhileFewerThanTwiceTheThreadsWholeSegmentsWaitForTheWriter) {
    prepare(kMiB, true);
    global_.resetFilledSegments(1);
    ASSERT_TRUE(global_.segmentPool.createNewPool(4));
    auto segmentAt = [this](uint64_t index) {
        DataSegment* s = segment_;
        if (index > 0) {
            EXPECT_TRUE(global_.segmentPool.createAndGetSegmentFromPool(index, &s));
        }
        s->init(0, kMiB, index);
        return s;
    };
    std::vector<std::unique_ptr<DownloadJob>> jobs;
    auto start = [&](uint64_t index) {
        jobs.push_back(std::make_unique<DownloadJob>(index));
        EXPECT_TRUE(jobs.back()->initialize(&global_, segmentAt(index), 0));
        jobs.back()->setState(STATE_RUNNING);
        DownloadJob* job = jobs.back().get();
        return std::async(std::launch::async, [job] { return job->execute(0); });
    };
    EXPECT_EQ(start(0).get(), JOB_FINISHED);
    EXPECT_EQ(start(1).get(), JOB_FINISHED);
    std::vector<FileSerializerJob*> writes = queuedWrites();
    ASSERT_EQ(writes.size(), 2u);
    const size_t asked = server_.receivedCount("/cdn/j.bin");

    // Held back until the writer stores one of the two, then fetched in full.
    auto third = start(2);
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(server_.receivedCount("/cdn/j.bin"), asked);
    global_.segmentsLeft = 3;
    EXPECT_EQ(writes[0]->execute(0), JOB_FINISHED);
    EXPECT_EQ(third.get(), JOB_FINISHED);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(global_.segmentPool.segmentAt(2)->buffer()), kMiB), bytes_);

    // A pause ends the wait without a request.
    auto fourth = start(3);
    EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    jobs.back()->pauseJob();
    EXPECT_EQ(fourth.get(), JOB_PAUSED);
    EXPECT_EQ(server_.receivedCount("/cdn/j.bin"), asked + 1);
    for (FileSerializerJob* w : writes) delete w;
    for (FileSerializerJob* w : queuedWrites()) delete w;
}

}  // namespace

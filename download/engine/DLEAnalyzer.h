#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "download/engine/DLEStructs.h"

enum adaptiveAction : uint32_t {
    DAMP = 0,
    NOP = 1,
    EXCITE = 2,
    PROBE_EXCITE = 3,
    PROBE_DAMP = 4,
};

// What the analyzer reads of, and asks of, the download it steers.
class IDLEAnalyzerOwner {
public:
    virtual ~IDLEAnalyzerOwner() = default;
    virtual uint64_t bytesDownloaded() = 0;
    virtual uint32_t activeThreadCount() = 0;
    // The preference's thread count: the most threads that may be active.
    virtual uint32_t threadLimit() = 0;
    // Downloading jobs (job type 1) waiting in the job pool.
    virtual uint32_t queuedDownloadJobs() = 0;
    virtual bool rampUpThreads() = 0;
    virtual void activateThread() = 0;
    virtual void deactivateThread() = 0;
    virtual void sendIntercept(InterceptType type, const void* data, uint32_t size) = 0;
};

// The analyzer's figures, sent through the analyzer intercept.
struct DLEAnalyzerReport {
    uint64_t meanSpeed = 0;
    uint64_t referenceSpeed = 0;
    uint64_t variance = 0;
    std::string lastAction;
    std::string secondAction;
    std::string jobLimit;
    std::string divergence;
    bool stable = false;
};

// Decides during a multi-stream download whether to add, remove or keep a
// downloader thread, from the download speed smoothed over eight samples.
// Speeds are in thousands of bytes per second. Used only by the monitor
// thread.
class DLEAnalyzer {
public:
    // clock gives the time in whole seconds; by default the system's.
    explicit DLEAnalyzer(IDLEAnalyzerOwner* owner, std::function<int64_t()> clock = nullptr);

    // One step of the monitor: sample, report, and (when ramping up) decide
    // and carry the decision out.
    void runAdaptiveStep();
    bool sampleDLEState();
    bool sampleDownloadSpeed(int count);
    adaptiveAction calculateNextAction(bool& decided);
    adaptiveAction getActionWithRespectToDownloadSpeed(bool& stable);
    void setLastAction(adaptiveAction action) { lastAction_ = action; }
    void sendAnalyticsData();
    static std::string getStringVal(uint32_t action);

    DLEAnalyzerReport report() const;
    adaptiveAction lastAction() const { return lastAction_; }
    uint64_t meanSpeed() const { return meanSpeed_; }
    uint64_t referenceSpeed() const { return referenceSpeed_; }
    uint64_t variance() const { return variance_; }
    void setReferenceSpeed(uint64_t speed) { referenceSpeed_ = speed; }

private:
    static constexpr int kWindow = 8;

    IDLEAnalyzerOwner* owner_;
    std::function<int64_t()> clock_;
    adaptiveAction lastAction_ = EXCITE;
    int slot_ = kWindow - 1;
    int count_ = 0;
    adaptiveAction lastReported_ = NOP;
    adaptiveAction secondReported_ = NOP;
    bool jobLimitOk_ = true;
    uint64_t speeds_[kWindow] = {};
    uint64_t means_[kWindow] = {};
    int64_t lastSampleTime_ = 0;
    bool sampled_ = false;
    std::string divergence_;
    bool stable_ = false;
    uint64_t lastTotal_ = 0;
    uint64_t speedSum_ = 0;
    uint64_t meanSpeed_ = 0;
    uint64_t meanSum_ = 0;
    uint64_t meanSquareSum_ = 0;
    uint64_t meanOfMeans_ = 0;
    uint64_t meanOfSquares_ = 0;
    uint64_t variance_ = 0;
    uint64_t referenceSpeed_ = 0;
    uint32_t stabilityCount_ = 0;
    adaptiveAction lastProbe_ = PROBE_EXCITE;
    uint32_t stepsSinceDecision_ = 0;
};

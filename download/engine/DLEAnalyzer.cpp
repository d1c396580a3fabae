#include "download/engine/DLEAnalyzer.h"

#include <ctime>

#include "download/engine/dleLogger.h"

namespace {

constexpr uint32_t kJobLimit = 501;

int64_t systemSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

DLEAnalyzer::DLEAnalyzer(IDLEAnalyzerOwner* owner, std::function<int64_t()> clock)
    : owner_(owner), clock_(clock ? std::move(clock) : std::function<int64_t()>(systemSeconds)) {}

std::string DLEAnalyzer::getStringVal(uint32_t action) {
    switch (action) {
        case DAMP: return "DAMP";
        case EXCITE: return "EXCITE";
        case PROBE_EXCITE: return "PROBE_EXCITE";
        case PROBE_DAMP: return "PROBE_DAMP";
        default: return "NOP";
    }
}

void DLEAnalyzer::runAdaptiveStep() {
    const uint32_t active = owner_->activeThreadCount();
    ++stepsSinceDecision_;
    sampleDLEState();
    sendAnalyticsData();
    if (!owner_->rampUpThreads() || stepsSinceDecision_ <= active / 4 + 4) return;
    bool decided = false;
    const adaptiveAction action = calculateNextAction(decided);
    if (!decided) return;
    stepsSinceDecision_ = 0;
    if (action == EXCITE) {
        if (active < owner_->threadLimit()) {
            DLE_INFO("incrementing the thread. now the active thread count is %d", static_cast<int>(active + 1));
            owner_->activateThread();
        } else {
            setLastAction(NOP);
        }
    } else if (action == DAMP) {
        if (active >= 2) {
            DLE_INFO("decrementing the thread count. now the active thread count is %d", static_cast<int>(active - 1));
            owner_->deactivateThread();
        } else {
            setLastAction(NOP);
        }
    }
}

bool DLEAnalyzer::sampleDLEState() {
    slot_ = (slot_ + 1) % kWindow;
    if (count_ < kWindow) ++count_;
    return sampleDownloadSpeed(count_);
}

bool DLEAnalyzer::sampleDownloadSpeed(int count) {
    if (count < 1) count = 1;
    const uint64_t total = owner_->bytesDownloaded();
    const int64_t now = clock_();
    uint64_t speed = 0;
    if (!sampled_) {
        sampled_ = true;
        lastSampleTime_ = now;
        lastTotal_ = total;
    } else if (now > lastSampleTime_) {
        // A counter that went back (a restarted download) counts as no progress.
        const uint64_t bytes = total >= lastTotal_ ? total - lastTotal_ : 0;
        speed = bytes / static_cast<uint64_t>(now - lastSampleTime_) / 1000;
        lastSampleTime_ = now;
        lastTotal_ = total;
    }
    speedSum_ = speedSum_ - speeds_[slot_] + speed;
    speeds_[slot_] = speed;
    meanSpeed_ = speedSum_ / static_cast<uint64_t>(count);

    const uint64_t oldMean = means_[slot_];
    meanSum_ = meanSum_ - oldMean + meanSpeed_;
    meanSquareSum_ = meanSquareSum_ - oldMean * oldMean + meanSpeed_ * meanSpeed_;
    means_[slot_] = meanSpeed_;
    meanOfMeans_ = meanSum_ / static_cast<uint64_t>(count);
    meanOfSquares_ = meanSquareSum_ / static_cast<uint64_t>(count);
    const uint64_t square = meanOfMeans_ * meanOfMeans_;
    variance_ = meanOfSquares_ > square ? meanOfSquares_ - square : 0;
    return true;
}

adaptiveAction DLEAnalyzer::calculateNextAction(bool& decided) {
    stable_ = false;
    secondReported_ = NOP;
    if (owner_->queuedDownloadJobs() >= kJobLimit) {
        jobLimitOk_ = false;
        lastAction_ = DAMP;
        decided = true;
        return DAMP;
    }
    jobLimitOk_ = true;
    bool stable = false;
    const adaptiveAction action = getActionWithRespectToDownloadSpeed(stable);
    decided = stable;
    return stable ? action : NOP;
}

adaptiveAction DLEAnalyzer::getActionWithRespectToDownloadSpeed(bool& stable) {
    const uint64_t threshold = static_cast<uint64_t>(static_cast<double>(meanOfMeans_) * 0.1);
    stable = variance_ <= threshold * threshold;
    stable_ = stable;
    if (!stable) return NOP;

    const double factor = (lastAction_ == PROBE_EXCITE || lastAction_ == PROBE_DAMP) ? 0.05 : 0.1;
    const uint64_t delta = static_cast<uint64_t>(static_cast<double>(referenceSpeed_) * factor);
    const uint64_t m = meanSpeed_;
    const uint64_t r = referenceSpeed_;
    adaptiveAction answer = NOP;
    if (m > r + delta) {
        divergence_ = "Positive Divergence";
        stabilityCount_ = 0;
        answer = (lastAction_ == DAMP || lastAction_ == PROBE_DAMP) ? DAMP : EXCITE;
        lastAction_ = answer;
    } else if (m + delta < r) {
        divergence_ = "negative Divergence";
        stabilityCount_ = 0;
        switch (lastAction_) {
            case DAMP: answer = EXCITE; lastAction_ = EXCITE; break;
            case NOP:
            case EXCITE: answer = DAMP; lastAction_ = DAMP; break;
            case PROBE_EXCITE: answer = DAMP; lastAction_ = NOP; break;
            case PROBE_DAMP: answer = EXCITE; lastAction_ = NOP; break;
        }
    } else {
        divergence_ = "Equal Divergence";
        if (lastAction_ == NOP) {
            ++stabilityCount_;
            DLE_TRACE("the stability count is %d", static_cast<int>(stabilityCount_));
        } else {
            stabilityCount_ = 0;
        }
        switch (lastAction_) {
            case DAMP:
            case PROBE_DAMP: answer = DAMP; lastAction_ = DAMP; break;
            case EXCITE: answer = NOP; lastAction_ = NOP; break;
            case PROBE_EXCITE: answer = DAMP; lastAction_ = NOP; break;
            case NOP:
                if (stabilityCount_ >= 2) {
                    if (lastProbe_ != PROBE_EXCITE) {
                        lastAction_ = lastProbe_ = PROBE_EXCITE;
                        DLE_INFO("probe exciting the system - %d", static_cast<int>(m));
                        answer = EXCITE;
                    } else {
                        lastAction_ = lastProbe_ = PROBE_DAMP;
                        DLE_INFO("probe damping the system - %d", static_cast<int>(m));
                        answer = DAMP;
                    }
                    stabilityCount_ = 0;
                }
                break;
        }
    }
    referenceSpeed_ = m;
    lastReported_ = lastAction_;
    return answer;
}

DLEAnalyzerReport DLEAnalyzer::report() const {
    DLEAnalyzerReport out;
    out.meanSpeed = meanSpeed_;
    out.referenceSpeed = referenceSpeed_;
    out.variance = variance_;
    out.lastAction = getStringVal(lastReported_);
    out.secondAction = getStringVal(secondReported_);
    out.jobLimit = jobLimitOk_ ? "NOP" : "DAMP";
    out.divergence = divergence_;
    out.stable = stable_;
    return out;
}

void DLEAnalyzer::sendAnalyticsData() {
    const DLEAnalyzerReport data = report();
    owner_->sendIntercept(kInterceptAnalyzer, &data, sizeof data);
}

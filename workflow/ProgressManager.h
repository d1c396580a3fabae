#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "core/ApplicationMode.h"

class AnalyticsManager;
class ESDMetaData;
class MessageGateway;

// Turns the raw percentages of the desktop application and of the product
// into one "updateProgress" message for the view, with an estimate of the
// minutes left, and derives the download start and end events of the KOV
// product mode. Called from the worker and from the thread that delivers
// the helper's progress: one lock covers every read and update.
class ProgressManager {
public:
    using Clock = time_t (*)();

    // Owns none of the three objects; analytics may be null.
    ProgressManager(ApplicationMode mode, MessageGateway* gateway, AnalyticsManager* analytics,
                    ESDMetaData* metadata);

    // -1 marks the side that did not report. detail is the progress
    // message's data (or any text).
    void normalizeAndUpdateProgress(int progress, int coreProgress, const std::string& detail);
    void trackProgressForAnalytics(const std::string& detail);

    // Held by whoever moves the run's current product or marks one done,
    // which the updates read.
    std::unique_lock<std::mutex> holdProducts() { return std::unique_lock<std::mutex>(mutex_); }

    // Tests move time by hand.
    void setClockForTesting(Clock clock) { clock_ = clock; }

private:
    // Not held while the view is told: the view's thread may be waiting
    // for this lock with an update of its own.
    std::mutex mutex_;
    ApplicationMode mode_;
    AnalyticsManager* analytics_;
    MessageGateway* gateway_;
    ESDMetaData* metadata_;
    time_t startTime_ = 0;
    int32_t minutesLeftLow_ = 10000;
    int32_t minutesLeftHigh_ = 10002;
    float coreShare_ = 0.3f;
    bool coreJumped_ = true;
    int32_t lastDownloadPercentage_ = -1;
    int32_t highestProgress_ = 0;
    Clock clock_;
};

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "download/engine/DLEStructs.h"
#include "download/engine/InternalErrorPacket.h"

// Actions the error handler chooses (ErrorStruct::errorAction).
enum DLEErrorAction : uint32_t {
    kActionPauseAndReport = 0,
    kActionRetry = 1,
    kActionFatal = 2,
    kActionFatalDeleteFiles = 3,
    kActionRestart = 4,
    kActionWaitAndResume = 5,
    kActionRetryLimitExceeded = 6,
    kActionNone = 7,
};

// Turns the engine's failure packets into actions and the public error
// record, keeping retry budgets per error type and per failing segment. No
// lock of its own: the session calls it under its error lock.
class DLEErrorHandler {
public:
    DLEErrorHandler();

    uint32_t processErrorPacket(const InternalErrorPacket& packet);
    void getLastErrorPacket(ErrorStruct& record) const;
    static void getErrorPktFromPlatformErrorCodes(int64_t code, ErrorStruct& record, const std::string& path);
    void resetErrorStates();
    void resetIntermitentErrors();
    static bool IsErrorCategoryFatal(InternalErrorTypes type);
    // 10020 when the volume or quota of path lacks bytesNeeded, else 10030.
    static int64_t mapMacExceptionIntoFileHandleGDEErrorCodes(const std::string& path, const std::string& text,
                                                              uint64_t bytesNeeded);

    // The random source of the back-off waits; by default seeded from the
    // clock on every draw. Tests inject a fixed one.
    void setRandomSource(std::function<uint32_t()> source) { random_ = std::move(source); }

private:
    uint32_t backoffWait(uint32_t count);

    std::vector<InternalErrorTypes> intermittentTypes_;
    ErrorStruct lastError_;
    std::map<int32_t, uint32_t> retryCounts_;
    std::map<uint64_t, uint32_t> segmentFailures_;
    std::function<uint32_t()> random_;
};

#pragma once

#include <cstdint>

// The engine's waits, in one place so that tests of the slow roads can
// shorten them. The product never changes them; only tests set them.
struct DLETimings {
    // A single stream that brings nothing for this long is timed out.
    uint32_t singleStreamStallSeconds = 60;
    // A downloader with no activity for this long has its job cancelled.
    uint32_t deadConnectionSeconds = 101;
    // Pause between the tries of the final rename.
    uint32_t renameRetryMs = 1000;
    // One read waits at most this many poll rounds of one second.
    uint32_t readPollRounds = 10;
    // Sleep after a dropped connection.
    uint32_t droppedConnectionSleepMs = 700;
};

// The process's timings (tests only ever write them).
DLETimings& dleTimings();

/*
 * Holds the process's one set of timings, built on first use.
 */
#include "download/engine/DLETimings.h"

DLETimings& dleTimings() {
    static DLETimings timings;
    return timings;
}

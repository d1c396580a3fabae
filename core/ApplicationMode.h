#pragma once

#include <cstdint>

// The kind of run, chosen once at start-up. Every mode but the elevated
// helper makes the process the parent.
enum ApplicationMode : int32_t {
    kModeProductInstall = 0,
    kModeUninstall = 1,
    kModeUpdate = 2,
    kModeHelper = 3,
    kModeSuiteInstall = 4,
    kModeKOVProductInstall = 5,
    kModeNimboPackageDownload = 6,
    kModeKOVSuiteInstall = 7,
};

#pragma once

#include <string>

namespace platform {

// The running program as a macOS main bundle: an executable at
// "<bundle>/Contents/MacOS/<name>" has that bundle; a bare executable's
// bundle is the folder that holds it.
struct MainBundle {
    static std::string executablePath();
    static std::string bundlePath();
    // Bundle path for a given executable path (same rule).
    static std::string bundlePathFor(const std::string& executable);
};

}  // namespace platform

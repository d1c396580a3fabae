#pragma once

#include <string>

#include "installed/QVDAXDBTypes.h"

namespace DAXWrapper {

// Processor family of a platform token, in any case: "osx10", "osx", "win32"
// -> 0; "winarm64" -> 2; anything else ("osx10-64", "macarm64",
// "macuniversal", "") -> 1.
QVProcessorFamily PlatformToProcessorFamily(const std::string& platform);

}  // namespace DAXWrapper

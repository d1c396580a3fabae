#pragma once

#include <map>
#include <string>
#include <vector>

// Finding application bundles and reading their Info.plist: the system's
// application registry as this platform provides it.
namespace AppBundleLookup {

// Bundles that declare they open the file at path (by its extension), in registry order.
std::vector<std::string> ApplicationsForFile(const std::string& path);
// The registry's bundle for an identifier; empty when none.
std::string PathForBundleIdentifier(const std::string& bundleIdentifier);
// Every string entry of the bundle's Info.plist; false when the bundle or
// its dictionary cannot be read.
bool ReadInfoDictionary(const std::string& bundlePath, std::map<std::string, std::string>& entries);

}  // namespace AppBundleLookup

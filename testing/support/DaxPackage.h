#pragma once

// The desktop application's download road as the package service serves it:
// the application list and the library's package (a zip of a folder holding
// the library, its "*.daxx" file and what it installs, with its segment
// validation data and manifest). Shared by the helper's tests and the
// end-to-end fixture tool.

#include <string>

namespace lftest {

// The application list: the library's package ("ZQLBS") at libraryVersion
// with the manifest "/dax-manifest.xml" below the secure CDN base, and the
// desktop application.
std::string DaxApplicationsXml(const std::string& secureBase, const std::string& libraryVersion);

// A zip of the folder's tree, entries relative to it, file modes kept.
bool ZipTree(const std::string& folder, const std::string& zip, std::string& error);

// Zips tree into cdnFolder as "dax.zip" with "dax.zip.validation.xml" and
// "dax-manifest.xml", which name them below cdnBase ("https://host:port/cdn").
bool WriteDaxPackage(const std::string& tree, const std::string& cdnFolder, const std::string& cdnBase,
                     std::string& error);

}  // namespace lftest

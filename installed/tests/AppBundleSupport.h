#pragma once

#include <string>

#include "installed/tests/DaxTestSupport.h"

namespace daxtest {

// Writes an application bundle with an Info.plist of the given values; ext,
// when not empty, is declared as a document extension it opens.
inline void MakeApp(const std::string& bundle, const std::string& identifier, const std::string& version,
                    const std::string& shortVersion = "", const std::string& ext = "") {
    MakeDirs(bundle + "/Contents/MacOS");
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>" + identifier + "</string>";
    if (!version.empty()) plist += "<key>CFBundleVersion</key><string>" + version + "</string>";
    if (!shortVersion.empty()) plist += "<key>CFBundleShortVersionString</key><string>" + shortVersion + "</string>";
    plist += "<key>LSMinimumSystemVersion</key><integer>10</integer>";
    if (!ext.empty())
        plist += "<key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeExtensions</key><array><string>" +
                 ext + "</string></array></dict></array>";
    lftest::WriteFile(bundle + "/Contents/Info.plist", plist + "</dict></plist>\n");
}

}  // namespace daxtest

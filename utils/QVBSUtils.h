#pragma once

#include <cstdint>
#include <string>

// The installer's platform-layer helpers: disk space, the running bundle and
// its temporary copy.

bool isDiskSpaceAvailable(const std::string& path, uint64_t required, uint64_t& available);
// A file can really be made (and removed again) in the folder, the
// temporary folder of the start-up checks.
bool isTempAccessible(const std::string& folder);
bool utilIsDriveCaseSensitive(const std::string& path, bool& sensitive);

// The running bundle's path (the executable's path outside a bundle).
bool getAppSelfPath(std::string& path);
bool getAppSelfDirectory(std::string& folder);
// The decoded "PackageData" of the disk image the bundle was opened from.
bool getNimboPackageDownloadMetaData(const std::string& selfPath, std::string& metadata);

// The temporary copy of the bundle lives in "/tmp/<GUID>/" holding a marker
// file of this name whose content is the GUID. Only such a folder is ever
// deleted by deleteSelfDirInTemp.
extern const char* const kTempCopyMarkerName;
// Writes the marker into a freshly made "/tmp/<GUID>" folder.
bool markTempCopyFolder(const std::string& folder);
// The running bundle's folder when it is such a marked "/tmp/<GUID>" folder:
// the run is the relaunched temporary copy.
bool getSelfTempCopyFolder(std::string& folder);
// Deletes the marked temporary folder that holds the running bundle.
bool deleteSelfDirInTemp();

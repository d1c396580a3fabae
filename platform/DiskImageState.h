#pragma once

#include <string>
#include <vector>

namespace platform {

// The images the disk-image tool has attached, kept in one state file
// (TRV_HDIUTIL_STATE, default "<root>/var/run/trv-hdiutil.state").
struct DiskImageState {
    struct Image {
        std::string imagePath;
        std::string mountPoint;
        std::string devEntry;
        std::string kind;  // "bind" (folder bound read-only), "copy" (folder copied), "tar" (extracted)
    };
    static std::string path();
    static bool load(std::vector<Image>& images);
    // Replaces the whole state; the caller holds lock().
    static bool save(const std::vector<Image>& images);
    // Exclusive lock on the state for a read-modify-write; -1 on failure.
    static int lock();
    static void unlock(int fd);
};

}  // namespace platform

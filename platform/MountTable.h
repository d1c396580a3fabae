#pragma once

#include <string>
#include <vector>

namespace platform {

// The mounted file systems, from /proc/self/mountinfo (Linux statfs has no
// mounted-on name).
struct MountTable {
    struct Mount {
        std::string mountPoint;
        std::string source;
        std::string fsType;
    };
    static std::vector<Mount> read();
    // Mount point of the file system holding an existing path: the longest
    // mount point that contains its real path.
    static bool mountPointOf(const std::string& existingPath, std::string& mountPoint);
    // The file system holding an existing path: at its mount point, the one
    // mounted last (it hides the ones below).
    static bool mountOf(const std::string& existingPath, Mount& mount);

    struct Volume {
        std::string path;
        bool removableKnown;
        bool removable;
    };
    // Mounted volumes, with the images the disk-image tool attached counted
    // as removable (as disk images are), and block devices by their
    // removable flag.
    static std::vector<Volume> volumes();
    // The volume holding an existing path: the one with the longest path
    // that contains its real path.
    static bool volumeOf(const std::string& existingPath, Volume& volume);
};

}  // namespace platform

#pragma once

#include <string>
#include <vector>

namespace AMBRELUtils {

// What becomes of one symbolic link an archive asks for.
enum class LinkOutcome {
    kMake,  // it stays inside the destination: make it
    kSkip,  // it cannot be made: its place is taken (on disk, or by an earlier entry for the same place), or
            // its folder is missing
    kLeaves,    // it leads outside the destination (also when only part of the way goes above it), or its
                // target holds a NUL
    kLoops,     // more than 40 links on the way
    kAbsolute,  // its target, or that of a link on the way, is an absolute path
};

// One link entry of an archive, relative to the destination folder.
struct ArchiveLink {
    std::string folder;  // the folder the entry names ("" for the destination itself)
    std::string name;    // the link's own name
    std::string target;  // the stored target text
    LinkOutcome outcome = LinkOutcome::kMake;
    std::vector<std::string>
        place;  // where the link is made: real folders below the destination, then the name
};

// Decides, for every link of an archive at once, which ones may be made
// below the destination folder open at destinationFd, after the archive's
// files. A link's target is followed as the system will follow it once all
// the links are made: through the real folders below the destination (opened
// one component at a time, never following a link), through the links already
// on disk and through the archive's other links, lexically where a component
// does not exist, at most 40 links deep. A link that goes above the
// destination, loops or meets an absolute target is refused; as a refused
// link is not made, and so changes where others lead, the check repeats until
// nothing more is refused. The outcome therefore does not depend on the order
// of the entries. Links are given in archive order: of two for the same place
// the first one counts.
void CheckArchiveLinks(int destinationFd, std::vector<ArchiveLink>& links);

// Opens the folder below destinationFd named by the components, never
// following a link; -1 when one is missing, not a folder or a link.
int OpenFolderBelow(int destinationFd, const std::vector<std::string>& components);

}  // namespace AMBRELUtils

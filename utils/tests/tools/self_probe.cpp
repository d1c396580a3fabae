// Runs the running-bundle helpers from wherever the tests copy this program.
#include <cstdio>
#include <string>

#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"

// Picks one helper by the first argument. Success or failure of that helper is the leading 1 or 0
// on standard output, not the exit code: a known verb exits with 0 even when its helper fails.
int main(int argc, char** argv) {
    std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "selfpath") {
        std::string path;
        bool ok = getAppSelfPath(path);
        printf("%d %s\n", ok ? 1 : 0, path.c_str());
        return 0;
    }
    if (verb == "delete-temp") {
        printf("%d\n", deleteSelfDirInTemp() ? 1 : 0);
        return 0;
    }
    if (verb == "nimbo") {
        std::string self, metadata;
        getAppSelfPath(self);
        bool ok = getNimboPackageDownloadMetaData(self, metadata);
        printf("%d %s\n", ok ? 1 : 0, metadata.c_str());
        return 0;
    }
    if (verb == "selfdmg") {
        // The preset text shows in the output when the call leaves a path unwritten.
        std::string image = "unset", mount = "unset";
        bool ok = AMBRELUtils::FileUtils::GetSelfDmgPath(argc > 2 ? argv[2] : "", image, mount);
        printf("%d %s %s\n", ok ? 1 : 0, image.c_str(), mount.c_str());
        return 0;
    }
    // Reached for a missing or unknown verb.
    return 2;
}

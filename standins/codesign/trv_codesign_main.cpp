// trv-codesign: verifies and displays the detached code signatures made by
// trv-sign, answering in the lines the installer reads:
//   trv-codesign --verbose --verify -R="anchor trusted" <path>
//   trv-codesign -dvv <path>
// The only trusted anchor is the code-signing key compiled into the build.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lf/BuildKeys.h"
#include "platform/CodeSignature.h"

namespace {

using platform::codesign::SignatureInfo;
using platform::codesign::Status;

int usage() {
    std::fprintf(stderr,
                 "Usage: trv-codesign --verify [--verbose] [-R=requirement] <path>\n"
                 "       trv-codesign -d[v...] <path>\n");
    return 2;
}

int verify(const std::string& path, bool haveRequirement, const std::string& requirement) {
    if (haveRequirement && requirement != "anchor trusted") {
        std::fprintf(stderr, "%s: unsupported requirement: %s\n", path.c_str(), requirement.c_str());
        return 2;
    }
    SignatureInfo info;
    switch (platform::codesign::Verify(path, info)) {
        case Status::NotSigned:
            std::fprintf(stderr, "%s: code object is not signed at all\n", path.c_str());
            return 1;
        case Status::InvalidSignature:
            std::fprintf(stderr, "%s: invalid signature (code or signature have been modified)\n", path.c_str());
            return 1;
        case Status::SealBroken:
            std::fprintf(stderr, "%s: a sealed resource is missing or invalid\n", path.c_str());
            return 1;
        case Status::Valid:
            break;
    }
    std::fprintf(stderr, "%s: valid on disk\n", path.c_str());
    std::fprintf(stderr, "%s: satisfies its Designated Requirement\n", path.c_str());
    if (!haveRequirement) return 0;
    if (!platform::codesign::SameKey(info.keyText, LF_BUILD_CODESIGN_PUBLIC_KEY)) {
        std::fprintf(stderr, "%s: test-requirement: code failed to satisfy specified code requirement(s)\n",
                     path.c_str());
        return 3;
    }
    std::fprintf(stderr, "%s: explicit requirement satisfied\n", path.c_str());
    return 0;
}

int display(const std::string& path) {
    SignatureInfo info;
    // Claims of a signature that does not verify under its own key are not shown.
    if (platform::codesign::ReadSignature(path, info) != Status::Valid) {
        std::fprintf(stderr, "%s: code object is not signed at all\n", path.c_str());
        return 1;
    }
    std::fprintf(stderr, "Executable=%s\n", path.c_str());
    std::fprintf(stderr, "Identifier=%s\n", info.identifier.c_str());
    std::fprintf(stderr, "Format=%s\n", info.format.c_str());
    for (const auto& a : info.authorities) std::fprintf(stderr, "Authority=%s\n", a.c_str());
    std::fprintf(stderr, "TeamIdentifier=%s\n", info.teamIdentifier.empty() ? "not set" : info.teamIdentifier.c_str());
    std::fprintf(stderr, "Sealed Resources files=%zu\n", info.seals.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool doVerify = false;
    bool doDisplay = false;
    bool shortV = false;
    bool haveRequirement = false;
    std::string requirement;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verify") {
            doVerify = true;
        } else if (arg == "--verbose" || arg == "--display") {
            doDisplay = doDisplay || arg == "--display";
        } else if (arg.rfind("-R=", 0) == 0) {
            haveRequirement = true;
            requirement = arg.substr(3);
        } else if (arg == "-R" && i + 1 < argc) {
            haveRequirement = true;
            requirement = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
            // Short flags, combined as in -dvv.
            for (size_t k = 1; k < arg.size(); ++k) {
                if (arg[k] == 'd') doDisplay = true;
                else if (arg[k] == 'v') shortV = true;
                else return usage();
            }
        } else if (!arg.empty() && arg[0] != '-') {
            paths.push_back(arg);
        } else {
            return usage();
        }
    }
    // -v alone verifies; with -d it only raises the verbosity.
    if (shortV && !doDisplay) doVerify = true;
    if (paths.size() != 1 || doVerify == doDisplay) return usage();
    const std::string& path = paths[0];
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "%s: No such file or directory\n", path.c_str());
        return 1;
    }
    return doVerify ? verify(path, haveRequirement, requirement) : display(path);
}

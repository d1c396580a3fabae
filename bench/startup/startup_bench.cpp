// Times the code-signature checks that a silent run makes before the
// workflow's first state, on the signed bundle the build lays out: the whole
// check of the running application and of "TarvoDAX.dylib", and apart the
// two code-signing tool runs and the in-process pinned-key check that make
// it up. Prints the median of R rounds in milliseconds beside the start's
// goal (50 ms from the start of Install to the first state, of which these
// checks are most).
//
//   startup_bench [--bundle FOLDER] [--rounds R]
//
// FOLDER is the build's bundle folder (build/bundle by default).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/DeploymentSettings.h"
#include "core/QVBSUtils.h"
#include "platform/CodeSignature.h"
#include "utils/CryptUtils.h"

namespace {

double medianMs(int rounds, const std::function<bool()>& step, bool& ok) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ok = step() && ok;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string bundle = "build/bundle";
    int rounds = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--bundle") == 0) bundle = argv[i + 1];
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    bundle = std::filesystem::absolute(bundle).lexically_normal().string();
    const std::string app = bundle + "/Install.app";
    // The tool the running installer would find beside itself.
    setenv("TRV_TOOL_CODESIGN", (app + "/Contents/MacOS/trv-codesign").c_str(), 1);
    std::string dax;
    for (const char* platform : {"osx10", "macarm64"}) {
        const std::string candidate = bundle + "/resources/" + platform + "/TarvoDAX.dylib";
        if (std::filesystem::exists(candidate)) dax = candidate;
    }
    if (!std::filesystem::exists(app) || dax.empty()) {
        std::fprintf(stderr, "no signed bundle at %s (build it first)\n", bundle.c_str());
        return 1;
    }
    const std::string key = DeploymentSettings::codeSigningPublicKey();
    bool ok = true;
    std::printf("| check | %s ms | %s ms |\n|---|---|---|\n", "Install.app", "TarvoDAX.dylib");
    auto row = [&](const char* name, const std::function<bool(const std::string&)>& step) {
        bool passed = true;
        const double a = medianMs(rounds, [&] { return step(app); }, passed);
        const double d = medianMs(rounds, [&] { return step(dax); }, passed);
        std::printf("| %s | %.2f | %.2f |\n", name, a, d);
        if (!passed) std::fprintf(stderr, "%s failed on the bundle\n", name);
        ok = ok && passed;
        return a + d;
    };
    const double whole = row("checkBinaryCodeSign", [](const std::string& p) { return checkBinaryCodeSign(p); });
    row("code-signing tool, both runs", [](const std::string& p) {
        std::string chain;
        return AMBRELUtils::CryptUtils::GetFileDSCANameChain(p, chain) == 0;
    });
    row("in-process pinned-key check",
        [&key](const std::string& p) { return platform::codesign::VerifyPinned(p, key); });
    std::printf("\nboth checks: %.2f ms of the start's 50 ms goal (median of %d rounds)\n", whole, rounds);
    return ok ? 0 : 1;
}

// trv-appinfo: signs a bundle's metadata files with the installer's own list,
// so that the build signs exactly what the start-up verifies.
//   trv-appinfo --bundle DIR
//       prints the files whose recorded signatures the start-up of the bundle
//       looks up (getFilePathsToBeSigned), relative to DIR, one a line
//   trv-appinfo --bundle DIR --key K --out FILE [--version V]
//       the same, and writes AppInfo.json with their signatures
//   trv-appinfo --platform
//       prints the platform token of this machine (the per-platform folders)
// DIR holds Install.app and the bundle's files beside it; the mode is the one
// the start-up takes from them (bundleInstallMode): a KOV bundle, whose
// descriptions lie inside Install.app, gets no signed file, as its start-up
// looks none up. Each file is read where the installer's resolver of bundle
// names finds it; a listed file that is not in the bundle is left out (and
// named on standard error): the start-up then refuses the bundle. A name with
// two spellings in one folder fails the signing.
// K is a file holding a Base64 PKCS #1 private key.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/QVBSUtils.h"
#include "platform/tools/PssrSigner.h"
#include "utils/FileUtils.h"

using AMBRELUtils::FileUtils;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "trv-appinfo: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--platform") {
            std::string platform;
            getPlatformString(platform);
            std::printf("%s\n", platform.c_str());
            return 0;
        }
        if (a.rfind("--", 0) != 0 || i + 1 >= argc) return fail("usage: trv-appinfo --bundle DIR [--key K --out FILE]");
        options[a.substr(2)] = argv[++i];
    }
    std::string bundle = options["bundle"];
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    if (bundle.empty()) return fail("no bundle folder (--bundle)");
    const bool sign = !options["key"].empty() || !options["out"].empty();
    std::string key;
    if (sign) {
        if (options["key"].empty() || options["out"].empty()) return fail("signing needs --key and --out");
        if (!lfsign::ReadTextFile(options["key"], key)) return fail("cannot read the key " + options["key"]);
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) key.pop_back();
        if (key.empty()) return fail("empty key " + options["key"]);
    }

    const ApplicationMode mode = bundleInstallMode(bundle + "/Install.app", bundle);
    std::vector<std::string> paths;
    getFilePathsToBeSigned(bundle + "/Install.app", bundle, mode, paths);

    Json::Value members(Json::arrayValue);
    for (const std::string& path : paths) {
        if (path.compare(0, bundle.size() + 1, bundle + "/") != 0) return fail("not inside the bundle: " + path);
        const std::string relative = path.substr(bundle.size() + 1);
        std::printf("%s\n", relative.c_str());
        if (!sign) continue;
        std::string file;
        if (!FileUtils::ResolveCaseInsensitive(bundle, relative, file))
            return fail("a folder holds two spellings of " + relative);
        if (!FileUtils::PathExists(file)) {
            std::fprintf(stderr, "trv-appinfo: not in the bundle, not signed: %s\n", relative.c_str());
            continue;
        }
        const std::string signature = lfsign::SignFileSamples(key, file, 4);
        if (signature.empty()) return fail("cannot sign " + file);
        Json::Value member(Json::objectValue);
        member["MemberPath"] = relative;
        member["MemberGUID"] = signature;
        members.append(member);
    }
    if (!sign) return 0;

    Json::Value root(Json::objectValue);
    root["version"] = options["version"].empty() ? "1.0" : options["version"];
    root["MemberGUIDS"] = members;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    if (!FileUtils::CreateFileWithContentAtPath(options["out"], Json::writeString(builder, root) + "\n"))
        return fail("cannot write " + options["out"]);
    return 0;
}

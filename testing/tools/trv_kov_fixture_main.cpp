// trv-kov-fixture: lays out the files the local services server plays the
// KOV package services with, for the end-to-end runs.
//
//   trv-kov-fixture --out=<folder> --base=<https://127.0.0.1:port> --bundle=<signed bundle> [--payload=<folder>]
//
// Into <folder> (served as "/cdn/<name>"): "applications.xml" (the package
// service's list naming "<base>/cdn" as its secure CDN and the library's
// package at the bundle's library version), the library's package
// ("dax-manifest.xml", "dax.zip", "dax.zip.validation.xml": the bundle's
// signed "TarvoDAX.dylib" with its signature, one "*.daxx" file and a
// "packages" folder holding the bundle's desktop-application packages and
// its Install.app), and with --payload "payload.zip", that folder's tree.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/CodeSignature.h"
#include "testing/support/DaxPackage.h"
#include "utils/FileUtils.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "trv-kov-fixture: %s\n", message.c_str());
    return 1;
}

// The bundle's one platform folder below "common".
std::string platformFolder(const std::string& bundle) {
    std::string found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(bundle + "/common", ec)) {
        if (!entry.is_directory() || !found.empty()) return "";
        found = entry.path().string();
    }
    return found;
}

bool copyTree(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, base, bundle, payload;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--out=", 0) == 0) out = arg.substr(6);
        else if (arg.rfind("--base=", 0) == 0) base = arg.substr(7);
        else if (arg.rfind("--bundle=", 0) == 0) bundle = arg.substr(9);
        else if (arg.rfind("--payload=", 0) == 0) payload = arg.substr(10);
        else return fail("usage: trv-kov-fixture --out=<folder> --base=<url> --bundle=<folder> [--payload=<folder>]");
    }
    if (out.empty() || base.empty() || bundle.empty()) return fail("--out, --base and --bundle are needed");
    const std::string packages = platformFolder(bundle);
    if (packages.empty()) return fail("no single platform folder in " + bundle + "/common");
    const std::string library = packages + "/TarvoDAX.dylib";
    AMBRELUtils::StringUtils::PackageVersion version;
    std::string versionText;
    if (!AMBRELUtils::FileUtils::GetDynamicLibraryVersion(library, version) ||
        !AMBRELUtils::StringUtils::GetPackageVersionStringFromPackageVersion(version, versionText))
        return fail("no version in " + library);

    std::error_code ec;
    fs::create_directories(out, ec);
    const std::string tree = out + "/.dax-tree";
    fs::remove_all(tree, ec);
    const std::string dax = tree + "/dax";
    fs::create_directories(dax + "/packages", ec);
    std::string error;
    const bool laid =
        copyTree(packages, dax + "/packages") && copyTree(bundle + "/Install.app", dax + "/packages/Install.app") &&
        fs::copy_file(library, dax + "/TarvoDAX.dylib", ec) &&
        fs::copy_file(platform::codesign::SignatureFileFor(library),
                      platform::codesign::SignatureFileFor(dax + "/TarvoDAX.dylib"), ec) &&
        static_cast<bool>(std::ofstream(dax + "/Lumenfield.daxx") << "daxx\n");
    if (!laid) return fail("cannot lay out the library's package in " + tree);
    if (!lftest::WriteDaxPackage(tree, out, base + "/cdn", error)) return fail(error);
    fs::remove_all(tree, ec);
    std::ofstream list(out + "/applications.xml", std::ios::binary | std::ios::trunc);
    list << lftest::DaxApplicationsXml(base + "/cdn", versionText);
    if (!list) return fail("cannot write applications.xml");
    if (!payload.empty() && !lftest::ZipTree(payload, out + "/payload.zip", error)) return fail(error);
    return 0;
}

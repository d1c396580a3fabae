#include "workflow/VerifiedPackage.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "core/DeploymentSettings.h"
#include "platform/CodeSignature.h"
#include "platform/FdIO.h"
#include "utils/FileUtils.h"

using AMBRELUtils::FileUtils;

namespace {

// A seal file is small text; anything larger is not one.
constexpr size_t kSealLimit = 16 * 1024 * 1024;

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The seal file of the folder, read from beside it without links.
bool readSeal(const std::string& packageFolder, std::string& bytes, std::string& reason) {
    const std::string path = platform::codesign::SignatureFileFor(packageFolder);
    platform::OwnedFd fd(platform::OpenWithoutLinks(path, O_RDONLY | O_NONBLOCK, reason));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !platform::ReadAll(fd.get(), bytes, kSealLimit)) {
        reason = "no seal at " + path + (reason.empty() ? "" : ": " + reason);
        return false;
    }
    return true;
}

}  // namespace

VerifiedPackage::~VerifiedPackage() { remove(); }

bool VerifiedPackage::make(const std::string& packageFolder, std::string& reason) {
    remove();
    const std::string key = DeploymentSettings::codeSigningPublicKey();
    if (geteuid() != 0) {
        if (!platform::codesign::VerifyPinned(packageFolder, key)) {
            reason = "the seal of " + packageFolder + " does not hold";
            return false;
        }
        folder_ = packageFolder;
        return true;
    }
    std::string seal;
    if (!readSeal(packageFolder, seal, reason)) return false;
    qvim::FileError why;
    platform::OwnedFd source(qvim::OpenFolder(packageFolder, why));
    std::vector<qvim::Entry> entries;
    if (source.get() < 0 || !qvim::ListTree(source.get(), entries, why)) {
        reason = "cannot read " + packageFolder + " (" + why.path + ")";
        return false;
    }
    std::string temp;
    FileUtils::GetDirectoryPath(FileUtils::kTemp, temp);
    std::string pattern = temp + "/lfpackage.XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        reason = "cannot make a private folder";
        return false;
    }
    stage_ = pattern;
    platform::OwnedFd stage(qvim::OpenFolder(stage_, why));
    const std::string name = nameOf(packageFolder);
    if (stage.get() < 0 || mkdirat(stage.get(), name.c_str(), 0700) != 0) {
        reason = "cannot make the private copy";
        return false;
    }
    made_.push_back(name + "/");
    const std::string sealName = nameOf(platform::codesign::SignatureFileFor(stage_ + "/" + name));
    {
        platform::OwnedFd out(
            openat(stage.get(), sealName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0 || !platform::WriteAll(out.get(), seal.data(), seal.size())) {
            reason = "cannot copy the seal";
            return false;
        }
        made_.push_back(sealName);
    }
    platform::OwnedFd copy(openat(stage.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    qvim::Made inside;
    std::atomic<bool> never{false};
    const bool copied = copy.get() >= 0 &&
                        qvim::CopyTree(source.get(), copy.get(), entries, inside, nullptr, never, 0, why);
    for (const std::string& entry : inside) made_.push_back(name + "/" + entry);
    if (!copied) {
        reason = "cannot copy " + packageFolder + " (" + why.path + ")";
        return false;
    }
    // The folder itself as sealed: its mode is part of what the copy keeps.
    struct stat st;
    if (fstat(source.get(), &st) == 0) fchmod(copy.get(), st.st_mode & 0755);
    folder_ = stage_ + "/" + name;
    if (!platform::codesign::VerifyPinned(folder_, key)) {
        reason = "the seal of " + packageFolder + " does not hold";
        folder_.clear();
        return false;
    }
    return true;
}

void VerifiedPackage::remove() {
    if (stage_.empty()) return;
    qvim::FileError why;
    platform::OwnedFd stage(qvim::OpenFolder(stage_, why));
    if (stage.get() >= 0) {
        qvim::RemoveMade(stage.get(), made_, why);
    }
    rmdir(stage_.c_str());
    stage_.clear();
    folder_.clear();
    made_.clear();
}

#pragma once

// Staged, verified copies of signed packages: the one form in which a root
// process checks a package that it got from a folder others may change,
// before it places or runs it. What is checked is a copy that only this
// process can reach, and that same copy is what is used.
//
// A package is a signed file ("<file>.trvsig" beside it), a bundle folder
// (a folder with Contents/, its signature inside) or a package folder
// ("<folder>.trvsig" beside it); see platform/CodeSignature.h.

#include <string>

#include "platform/FdIO.h"

namespace platform {

class VerifiedCopy {
public:
    VerifiedCopy() = default;
    // Removes the stage with whatever is still in it.
    ~VerifiedCopy();
    VerifiedCopy(const VerifiedCopy&) = delete;
    VerifiedCopy& operator=(const VerifiedCopy&) = delete;

    // Copies the package at source into a new stage and verifies the copy's
    // seal with pinnedKey. source is absolute and reached without links (its
    // folder opened component by component from "/"); the package, and its
    // signature file when that lies beside it, are copied from descriptors of
    // that folder, no link below followed (links are copied as links). The
    // stage is a new 0700 folder of this process's user, made without links
    // in the folder open at stageParent: beside the package's target, so that
    // Place renames within one file system. On any failure (the package
    // cannot be reached or copied, has no signature, or its seal is not
    // valid with pinnedKey) the stage is removed and error says why.
    bool Make(const std::string& source, int stageParent, const std::string& pinnedKey, std::string& error);

    // Make with the stage in a new 0700 folder (mkdtemp) made in the folder
    // parentPath (absolute, reached without links), for a copy that is used
    // where it is (read or run) and not placed; that folder is removed with
    // the stage.
    bool MakePrivate(const std::string& source, const std::string& parentPath, const std::string& pinnedKey,
                     std::string& error);

    // The verified copy, for reading or running it: a path through the
    // stage's descriptor, so it names this copy even when the stage folder
    // is renamed. "" unless Make succeeded.
    std::string path() const;
    // The stage folder's descriptor (-1 when none) and the package's name in it.
    int stage() const { return stage_.get(); }
    const std::string& name() const { return name_; }

    // Puts the verified copy, with its signature file when that lies beside
    // it, in place under its name in the folder open at targetFolder: what is
    // there under those names is removed first (links unlinked, never
    // followed), then each is renamed in without replacing anything that
    // appeared meanwhile. The stage is removed either way; false with error
    // when the copy could not be placed (nothing of it is left placed).
    bool Place(int targetFolder, std::string& error);

    // Removes the stage now (as the destructor does).
    void Remove();

private:
    bool make(const std::string& source, int stageParent, const std::string& pinnedKey, std::string& error);

    OwnedFd parent_;          // the folder the stage was made in
    OwnedFd stage_;           // the stage folder
    std::string stageName_;   // its name in parent_
    std::string name_;        // the package's name
    std::string signature_;   // its signature file's name beside it, "" when inside
    OwnedFd privateParent_;   // MakePrivate's folder holding parent_ (-1 otherwise)
    std::string privateName_; // that folder's name in privateParent_
    bool verified_ = false;
};

// Make, then Place, for installing one package: the stage is made in
// targetFolder (absolute, reached without links; missing folders are made
// 0755), beside the target. False with error; nothing of the package is
// placed then and no stage is left.
bool InstallVerified(const std::string& source, const std::string& targetFolder, const std::string& pinnedKey,
                     std::string& error);

// The package at path is root's alone: it, its signature file, every folder
// above them and every entry below are owned by root and closed to writes
// by group and others (a folder above with the sticky bit counts as
// closed), all reached without links. Then nobody else can change it, and
// verifying it in place is as good as verifying a copy. False with error.
bool OnlyRootCanChangePackage(const std::string& path, std::string& error);

// The package at path verified with pinnedKey where that is sound: in place
// when this process is not root or the package is root's alone
// (OnlyRootCanChangePackage); else on a private copy (copy.MakePrivate in
// privateParent). use gets the path to read or run it from afterwards: path
// itself, or the copy's. False with error when its seal is not valid.
bool VerifyPackage(const std::string& path, const std::string& privateParent, const std::string& pinnedKey,
                   VerifiedCopy& copy, std::string& use, std::string& error);

}  // namespace platform

#pragma once

#include <string>

#include "platform/tools/QVIMFiles.h"

// A package folder of the bundle whose seal holds, as the elevated helper
// uses it. As root it is a private copy: the folder and its seal beside it
// are copied without following a link into a new 0700 folder that only root
// can reach, and the seal is verified there with the pinned code-signing
// key, so a change at the source after the check reaches nothing. A helper
// that is not root verifies in place. The copy goes with the object.
class VerifiedPackage {
public:
    VerifiedPackage() = default;
    ~VerifiedPackage();
    VerifiedPackage(const VerifiedPackage&) = delete;
    VerifiedPackage& operator=(const VerifiedPackage&) = delete;

    // False, with the reason, when it cannot be copied or its seal does not hold.
    bool make(const std::string& packageFolder, std::string& reason);
    // The folder to use: the private copy, or the package folder in place.
    const std::string& folder() const { return folder_; }
    // The private folder that holds the copy ("" in place).
    const std::string& stage() const { return stage_; }

private:
    void remove();

    std::string stage_;
    std::string folder_;
    qvim::Made made_;
};

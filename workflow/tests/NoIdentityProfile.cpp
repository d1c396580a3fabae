#include "workflow/tests/NoIdentityProfile.h"

namespace wftest {

bool installNoIdentityProfile() {
    userProfileWrapperFactory() = []() -> UserProfileWrapper* { return new NoIdentityProfile(); };
    return true;
}

// Linked into the workflow's test programs: they never start a controller.
namespace {
const bool kInstalled = installNoIdentityProfile();
}

}  // namespace wftest

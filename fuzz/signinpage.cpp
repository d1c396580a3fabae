// Sign-in controller readers: the continue-token answer that gives a page its
// jump address, the host's locale, and the user-profile text of a profile
// answer.
// Entry points: tarvo::ryxcontroller RyxController::ParseJumpUrl,
// RyxController::GetApplicableLocale, RyxUserRecord::FromUserProfile.
// Input: [mode byte] then, by mode % 3: 0 the answer; 1 the locale; 2 the
// user-profile text.
// Checks: a jump address comes only from an answer that names "jump"; the
// locale used is the one given or the default, always five characters; a
// record names someone only when the text is not empty.

#include "fuzz/support/FuzzSupport.h"
#include "identity/frame/RyxSdkConstants.h"
#include "signin/RyxController.h"

namespace {

using tarvo::ryxcontroller::RyxController;
using tarvo::ryxcontroller::RyxUserRecord;
using C = tarvo::ryx::internal::RyxControllerConstants;

void jumpAnswer(const std::string& answer) {
    const std::string jump = RyxController::ParseJumpUrl(answer);
    if (!jump.empty()) LF_FUZZ_CHECK(answer.find(C::kJumpMember) != std::string::npos);
}

void locale(const std::string& given) {
    std::string applicable;
    RyxController::GetApplicableLocale(given, applicable);
    LF_FUZZ_CHECK(applicable == given || applicable == C::kDefaultLocale);
    LF_FUZZ_CHECK(applicable.size() == 5 && applicable[2] == '_');
}

void userProfile(const std::string& text) {
    const RyxUserRecord user = RyxUserRecord::FromUserProfile(text);
    for (const std::string* field : {&user.userGuid, &user.authId, &user.firstName, &user.lastName, &user.email,
                                     &user.displayName, &user.countryCode, &user.accountType})
        if (!field->empty()) LF_FUZZ_CHECK(!text.empty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietSdkInScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        jumpAnswer(input);
        break;
    case 1:
        locale(input);
        break;
    default:
        userProfile(input);
        break;
    }
    return 0;
}

// Sign-in controller: a sign-in page's answer, which decides how the waiting
// request goes on, and the SDK's access-token text.
// Entry points: tarvo::ryxcontroller RyxController::GetPageOutcome,
// RyxController::ParseAccessToken.
// Input: [mode byte] then, by mode % 2: 0 the page's response text; 1 the
// access-token text.
// Checks: the outcome follows the markers, the repeat marker first; a token
// comes only from a text that names the token member.

#include "fuzz/support/FuzzSupport.h"
#include "identity/frame/RyxSdkConstants.h"
#include "signin/RyxController.h"

namespace {

using tarvo::ryxcontroller::RyxController;
using K = tarvo::ryx::internal::RyxContinuationConstants;

void pageResponse(const std::string& response) {
    const int outcome = RyxController::GetPageOutcome(response);
    const bool repeat = response.find(K::kRepeatMarker) != std::string::npos;
    const bool finish = response.find(K::kFinishMarker) != std::string::npos;
    LF_FUZZ_CHECK(outcome == (repeat ? 0 : finish ? 2 : 1));
}

void accessTokenText(const std::string& text) {
    const std::string token = RyxController::ParseAccessToken(text);
    if (!token.empty()) LF_FUZZ_CHECK(text.find(K::kAccessTokenKey) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        pageResponse(text);
    else
        accessTokenText(text);
    return 0;
}

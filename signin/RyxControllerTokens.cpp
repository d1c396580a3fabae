#include "signin/RyxController.h"

// Sign-in parameters and access tokens that later work reads; until then
// each says it is not built and answers as a failure.

namespace tarvo::ryxcontroller {

namespace {
namespace ri = ryx::internal;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;
constexpr uint32_t kBusinessParamsFailed = 2;
}  // namespace

uint32_t RyxController::FetchBusinessAuthPram(const std::string& /*url*/, std::string& params) {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "FetchBusinessAuthPram: not built yet, no business parameters");
    params.clear();
    return kBusinessParamsFailed;
}

std::string RyxController::ParseAccessToken(const std::string& /*accessTokenText*/) {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "ParseAccessToken: not built yet, no token");
    return std::string();
}

}  // namespace tarvo::ryxcontroller

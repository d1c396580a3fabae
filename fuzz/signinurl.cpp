// Sign-in addresses: the addresses that identity pages load in the sign-in
// views, which remote pages choose.
// Entry points: OzmUrlRouter (route, type3Target, queryParameter, readResult,
// forLog, errorWord).
// Input: one address, read against the production web origin.

#include "fuzz/support/FuzzSupport.h"
#include "ui/OzmUrlRouter.h"

namespace {
const std::string kOrigin = "https://installer.tarvo.example/o/";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const OzmUrlRouter::Route route = OzmUrlRouter::route(url, kOrigin);
    if (route != OzmUrlRouter::Route::IdentityPage) LF_FUZZ_CHECK(url.compare(0, kOrigin.size(), kOrigin) == 0);
    std::string target;
    if (OzmUrlRouter::type3Target(url, kOrigin, target)) LF_FUZZ_CHECK(!target.empty());
    for (const char* name : {"internal_url", "external_url", "redirect_uri", ""}) OzmUrlRouter::queryParameter(url, name);

    const OzmUrlRouter::Result result = OzmUrlRouter::readResult(url);
    if (result.kind == OzmUrlRouter::Result::Code) {
        LF_FUZZ_CHECK(result.value.find('&') == std::string::npos);
        LF_FUZZ_CHECK(url.find("code=" + result.value) != std::string::npos);
    } else if (result.kind == OzmUrlRouter::Result::Cancelled) {
        LF_FUZZ_CHECK(result.value == "user_cancelled");
    }
    const std::string logged = OzmUrlRouter::forLog(url);
    LF_FUZZ_CHECK(logged.find_first_of("?#") == std::string::npos);
    LF_FUZZ_CHECK(OzmUrlRouter::errorWord(result.value).find_first_of("&#") == std::string::npos);
    return 0;
}

// Elevated helper requests: the message data of the operations the parent
// asks for (product, update check, driver, conflicting processes, box copy,
// external installer) as the helper reads it before anything runs.
// Entry points: the readers of workflow/HelperRequests.h, then for an
// external installer expandThirdPartyCommand and isThirdPartySuccess;
// nothing is started.
// Input: the request's message data text.

#include "fuzz/support/FuzzSupport.h"
#include "workflow/HelperRequests.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ProductRequest product;
    UpdateCheckRequest update;
    LaunchSelfRequest launchSelf;
    std::string driver;
    readProductRequest(text, product);
    readUpdateCheckRequest(text, update);
    readDriverRequest(text, driver);
    readConflictingProcessRequest(text);
    readLaunchSelfRequest(text, launchSelf);

    ThirdPartyRequest request;
    if (readThirdPartyRequest(text, request)) {
        const ThirdPartyCommand command = expandThirdPartyCommand(request);
        // Expansion keeps one argument per listed argument: none is split or dropped.
        LF_FUZZ_CHECK(command.arguments.size() == request.arguments.size());
        for (unsigned long code : {0UL, 1UL, 2UL}) isThirdPartySuccess(request.successExitCodes, code);
    }
    LF_FUZZ_CHECK(describeRequestData(text).find(text.empty() ? "<0 bytes>" : "bytes>") != std::string::npos);
    return 0;
}

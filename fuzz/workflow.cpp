// Installer workflow readers: the feature-flag service's answer for the
// three flags of a run, the privacy-notice preferences file, and the fields
// of the requests the elevated helper takes from the workflow.
// Entry points: wffeatures::readFeatureFlags, wfprivacy::readPreferences and
// noticeShown, readProductRequest, readUpdateCheckRequest, readDriverRequest,
// readConflictingProcessRequest, readLaunchSelfRequest, readThirdPartyRequest with
// expandThirdPartyCommand and isThirdPartySuccess (nothing is started), describeRequestData.
// Input: [mode byte] then, by mode % 3: 0 the answer NUL the product code;
// 1 the preferences file; 2 the request data.
// Checks: the readers agree on the fields they share, the log is told the
// length only, and nothing but the preferences file appears in the scratch folder.

#include "fuzz/support/FuzzSupport.h"
#include "utils/QVDAXHelperUtils.h"
#include "workflow/FeatureFlags.h"
#include "workflow/HelperRequests.h"
#include "workflow/PrivacyNotice.h"

namespace {

void featureAnswer(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = lffuzz::SplitFields(data, size, 2);
    for (const std::string& code : {fields[1], std::string("CODA")}) {
        const auto on = wffeatures::readFeatureFlags(fields[0], code);
        for (size_t i = 0; i < wffeatures::kFlagCount; ++i) {
            std::string featureData;
            if (on[i])
                LF_FUZZ_CHECK(QV::QVUtilGetFeatureDataIfEnabled(fields[0], wffeatures::flags()[i].featureName,
                                                                featureData));
        }
    }
}

void preferences(const uint8_t* data, size_t size) {
    const std::string given(reinterpret_cast<const char*>(data), size);
    const bool shown = wfprivacy::noticeShown(given);
    const std::string path = lffuzz::WriteScratchFile("com.tarvo.prefs.xml", data, size);
    std::string text = "kept";
    if (wfprivacy::readPreferences(path, text)) {
        LF_FUZZ_CHECK(text == given);
        LF_FUZZ_CHECK(wfprivacy::noticeShown(text) == shown);
    }
}

void helperRequest(const std::string& data) {
    ProductRequest product;
    UpdateCheckRequest update;
    LaunchSelfRequest self;
    std::string driver = "kept";
    const bool isProduct = readProductRequest(data, product);
    const bool isUpdate = readUpdateCheckRequest(data, update);
    const bool isDriver = readDriverRequest(data, driver);
    const bool isXml = readConflictingProcessRequest(data);
    const bool isSelf = readLaunchSelfRequest(data, self);
    // The same field decides every reader that needs it.
    LF_FUZZ_CHECK(isProduct == isUpdate && isProduct == isDriver);
    if (isProduct) LF_FUZZ_CHECK(driver == product.driverText && update.driverElement == product.driverElement);
    else LF_FUZZ_CHECK(driver == "kept");
    LF_FUZZ_CHECK(isSelf == isXml && (!isProduct || isXml));
    ThirdPartyRequest external;
    LF_FUZZ_CHECK(readThirdPartyRequest(data, external) == isXml);
    if (isXml) {
        // Expansion keeps one argument per listed one: none is split or dropped.
        LF_FUZZ_CHECK(expandThirdPartyCommand(external).arguments.size() == external.arguments.size());
        for (unsigned long code : {0UL, 1UL, 2UL}) isThirdPartySuccess(external.successExitCodes, code);
    }
    // The log learns the length only.
    LF_FUZZ_CHECK(describeRequestData(data) == "<" + std::to_string(data.size()) + " bytes>");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
        case 0: featureAnswer(data + 1, size - 1); break;
        case 1: preferences(data + 1, size - 1); break;
        default: helperRequest(std::string(reinterpret_cast<const char*>(data) + 1, size - 1)); break;
    }
    lffuzz::CheckScratchHoldsOnly({"com.tarvo.prefs.xml"});
    return 0;
}

// Server documents: the feature-flag service's answer (feature entries with
// a state and a data document naming platforms and product codes).
// Entry points: QV::QVUtilGetIsFeatureFlagEnabledForKorrCode and
// QV::QVUtilGetFeatureDataIfEnabled, for the workflow's kind of feature id.

#include "fuzz/support/FuzzSupport.h"
#include "utils/QVDAXHelperUtils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    std::string featureData = "kept";
    const bool enabled = QV::QVUtilGetFeatureDataIfEnabled(answer, "F1", featureData);
    if (!enabled) LF_FUZZ_CHECK(featureData == "kept");
    const bool forCode = QV::QVUtilGetIsFeatureFlagEnabledForKorrCode(answer, "CODA", "F1");
    LF_FUZZ_CHECK(!forCode || enabled);
    return 0;
}

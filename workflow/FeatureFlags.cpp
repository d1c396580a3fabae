#include "workflow/FeatureFlags.h"

#include "utils/QVDAXHelperUtils.h"

namespace wffeatures {

const std::array<Flag, kFlagCount>& flags() {
    static const std::array<Flag, kFlagCount> table{{
        {"zqd.qv.quintor.download", "UseQuintorDownload", "zqd.qvbs.use_quintor_download"},
        {"zqd.qv.quintor.extraction.v2", "UseQuintorExtraction", "zqd.qvbs.use_quintor_extraction"},
        {"zqd.qv.rollback.v2", "UseQuillonRollback", "zqd.qvbs.use_quillon_rollback"},
    }};
    return table;
}

std::array<bool, kFlagCount> readFeatureFlags(const std::string& answer, const std::string& korrCode) {
    std::array<bool, kFlagCount> on{};
    for (size_t i = 0; i < kFlagCount; ++i)
        on[i] = QV::QVUtilGetIsFeatureFlagEnabledForKorrCode(answer, korrCode, flags()[i].featureName);
    return on;
}

}  // namespace wffeatures

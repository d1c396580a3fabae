#pragma once

#include <array>
#include <string>

// The three feature flags the run asks the feature-flag service for.
namespace wffeatures {

struct Flag {
    const char* featureName;    // in the service's answer
    const char* configKey;      // set to "true" or "false" in the configuration
    const char* analyticsName;  // event parameter
};

constexpr size_t kFlagCount = 3;
const std::array<Flag, kFlagCount>& flags();

// Which flags the answer turns on for the product code, in the order of
// flags(); all off for an answer that does not parse.
std::array<bool, kFlagCount> readFeatureFlags(const std::string& answer, const std::string& korrCode);

}  // namespace wffeatures

#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "identity/storage/SecureStorageStatus.h"

namespace tarvo::ryx::internal {

using HelperAnswerPairs = std::vector<std::pair<std::string, std::string>>;

// The separator of the helper executable's answer.
extern const char* const kHelperAnswerSeparator;

// Runs the SDK's helper executable with arguments (no shell, no PATH search).
// Only a regular file owned by root or the calling user and writable by
// nobody else, in a folder that passes the same test, is started.
// Not waited: the helper runs in its own folder with its output discarded,
// and 0 is returned at once. Waited: both output streams are read to their
// end within TRV_RYXU_WAIT_MS (120000; then the helper is killed and the
// result is 1) and the answer fills status, value and pairs as it provides
// them. 1 on any failure. The last flag has no effect on this platform.
uint32_t CreateNewProcess(const std::string& executable, const std::vector<std::string>& arguments,
                          SecureStorageStatus& status, std::string& value, HelperAnswerPairs* pairs,
                          bool waitForAnswer, bool unused = false);

// Reads the helper's standard output: status from its leading number, then
// the "@KeyChainSeparator@" forms. 1 when the status separator has nothing
// after it; 0 otherwise.
uint32_t ParseHelperAnswer(const std::string& output, SecureStorageStatus& status, std::string& value,
                           HelperAnswerPairs* pairs);

}  // namespace tarvo::ryx::internal

#include "identity/platform/HelperProcess.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tarvo::ryx::internal {

const char* const kHelperAnswerSeparator = "@KeyChainSeparator@";

namespace {

// The integer at the start of text as atoi reads it (blanks skipped, 0
// without a number), kept within 32 bits.
SecureStorageStatus LeadingNumber(const std::string& text) {
    errno = 0;
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    return static_cast<SecureStorageStatus>(n);
}

}  // namespace

uint32_t ParseHelperAnswer(const std::string& output, SecureStorageStatus& status, std::string& value,
                           HelperAnswerPairs* pairs) {
    const std::string separator = kHelperAnswerSeparator;
    status = LeadingNumber(output);
    std::string rest = output;
    if (rest.find(separator + "\n") != std::string::npos) {
        std::string name;
        std::string pairValue;
        size_t index = 0;
        for (size_t pos; (pos = rest.find(separator)) != std::string::npos;) {
            std::string token = rest.substr(0, pos);
            rest.erase(0, pos + separator.size());
            ++index;
            if (index == 1) {
                status = LeadingNumber(token);
            } else if (index == 2) {
                value = std::move(token);
            } else {
                if (!pairs) break;
                if (name.empty()) {
                    name = std::move(token);
                } else {
                    pairValue = std::move(token);
                }
                if (!name.empty() && !pairValue.empty()) {
                    pairs->emplace_back(std::move(name), std::move(pairValue));
                    name.clear();
                    pairValue.clear();
                }
            }
        }
        return 0;
    }
    const size_t pos = rest.find(separator);
    if (pos == std::string::npos) return 0;
    status = LeadingNumber(rest.substr(0, pos));
    const std::string after = rest.substr(pos + separator.size());
    if (after.empty()) return 1;
    if (after[0] != '\n') value = after;
    return 0;
}

}  // namespace tarvo::ryx::internal

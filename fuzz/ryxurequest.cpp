// The helper executable's request document: a file another process wrote
// into the user's temporary folder, read by ryxu before it acts.
// Entry point: tarvo::ryx::internal ParseRyxuRequest (the reader only; no
// store is touched).
// Input: the document's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "identity/storage/RyxuRequestFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvo::ryx::internal::RyxuRequest request;
    if (tarvo::ryx::internal::ParseRyxuRequest(std::string(reinterpret_cast<const char*>(data), size), request)) {
        // Whatever was read is plain text of bounded size.
        if (request.mode.size() > size) __builtin_trap();
    }
    return 0;
}

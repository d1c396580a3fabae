// AppleDouble: the "._" metadata entries of an archive (header, entry
// table, Finder information, resource fork, the "ATTR" block and its
// attribute records), and their attributes set on the file they describe.
// Entry points: AMBRELUtils::ReadAppleDouble and SetUserAttribute.
// Input: the AppleDouble file.

#include <fcntl.h>
#include <unistd.h>

#include "fuzz/support/FuzzSupport.h"
#include "utils/zip/AppleDouble.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = lffuzz::WriteScratchFile("._described", data, size);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    LF_FUZZ_CHECK(fd >= 0);
    std::vector<AMBRELUtils::AppleDoubleAttribute> attributes;
    std::string reason;
    const bool read = AMBRELUtils::ReadAppleDouble(fd, attributes, &reason);
    close(fd);
    if (!read) {
        LF_FUZZ_CHECK(!reason.empty());
        return 0;
    }
    // Every value is bytes of the file.
    size_t total = 0;
    for (const auto& attribute : attributes) total += attribute.value.size();
    LF_FUZZ_CHECK(total <= size);

    const std::string described = lffuzz::WriteScratchFile("described", data, 0);
    int target = open(described.c_str(), O_RDWR | O_CLOEXEC);
    LF_FUZZ_CHECK(target >= 0);
    for (const auto& attribute : attributes) AMBRELUtils::SetUserAttribute(target, attribute);
    close(target);
    return 0;
}

// Server documents: segment validation data (the "validationInfo" signature
// file of a downloaded asset: sizes, count, one hex digest per segment).
// Entry points: ValidatorFactory::createFromString (which reads the type and
// calls ValidatorBase::initialize), then the checks a download makes with it.
// Input: the document, then optionally a NUL and segment data to check.

#include <memory>

#include "fuzz/support/FuzzSupport.h"
#include "utils/validators/ValidatorFactory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = lffuzz::SplitFields(data, size, 2);
    ValidatorFactory factory;
    std::unique_ptr<ValidatorBase> validator(factory.createFromString(fields[0]));
    if (!validator) return 0;
    const uint32_t segmentSize = validator->getSegmentSize();
    const uint32_t count = validator->getSegmentCount();
    LF_FUZZ_CHECK(segmentSize > 0 && count > 0);
    (void)validator->getFileSize();
    const auto* segment = reinterpret_cast<const uint8_t*>(fields[1].data());
    const uint32_t length = static_cast<uint32_t>(fields[1].size());
    for (uint32_t index : {0u, 1u, count - 1, count}) {
        validator->isSegmentSizeValid(length, index);
        validator->isSegmentValid(segment, length, index);
    }
    // The asset as one file: checked segment by segment against the digests.
    const std::string path = lffuzz::WriteScratchFile("asset.bin", segment, length);
    validator->isAssetValid(path);
    return 0;
}

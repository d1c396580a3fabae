// LZMA2: the raw LZMA2 stream of a package entry, its dictionary property
// byte first, decoded the way extraction feeds it (pieces into one output
// buffer that is the whole dictionary).
// Entry points: AMBRELUtils::LZMAHelper initDecoder, decodeLZMA2, finished.
// Input: [property byte][piece-size byte][output-size byte][stream...]; the
// piece size is 1 + byte * 64 bytes, the output buffer 1 + byte * 1024 bytes.

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "utils/zip/LZMAHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const unsigned char property = data[0];
    const size_t piece = 1 + static_cast<size_t>(data[1]) * 64;
    const size_t outputSize = 1 + static_cast<size_t>(data[2]) * 1024;
    const uint8_t* stream = data + 3;
    const size_t length = size - 3;

    std::vector<unsigned char> output(outputSize);
    AMBRELUtils::LZMAHelper decoder;
    if (!decoder.initDecoder(&property, output.data(), output.size())) return 0;
    size_t total = 0;
    for (size_t at = 0; at < length;) {
        const size_t n = std::min(piece, length - at);
        size_t decoded = total;
        if (decoder.decodeLZMA2(stream + at, n, output.size(), &decoded) != 0) break;
        LF_FUZZ_CHECK(decoded >= total && decoded <= output.size());
        total = decoded;
        at += n;
    }
    // Past the end mark nothing more is taken.
    if (decoder.finished()) {
        size_t decoded = 0;
        const unsigned char more[1] = {0};
        LF_FUZZ_CHECK(decoder.decodeLZMA2(more, 1, output.size(), &decoded) != 0);
    }
    decoder.exitDecoder();
    return 0;
}

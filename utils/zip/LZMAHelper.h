#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>

namespace AMBRELUtils {

// Thin LZMA2 decoder over liblzma's raw decoder. Decoded data lands in the
// caller's output buffer, which holds the whole entry; the decoder's own
// dictionary is never made larger than that buffer.
class LZMAHelper {
public:
    LZMAHelper();
    ~LZMAHelper();
    LZMAHelper(const LZMAHelper&) = delete;
    LZMAHelper& operator=(const LZMAHelper&) = delete;

    // Sets the decoder up for the dictionary property byte. False when the
    // byte names no valid dictionary size or the decoder can't be made.
    bool initDecoder(const unsigned char* property, unsigned char* output, size_t outputSize);

    // Decodes `input` into the output buffer, up to `outputLimit` bytes in
    // all. 0 with the decoded total so far; a decoder error code as liblzma
    // gives it; 1 when nothing was consumed and nothing produced, or when the
    // input does not fit under the limit.
    int decodeLZMA2(const unsigned char* input, size_t inputLength, size_t outputLimit, size_t* decodedTotal);

    // The stream's end mark has been decoded.
    bool finished() const { return ended_; }

    bool exitDecoder();

private:
    lzma_stream stream_;
    unsigned char* output_ = nullptr;
    size_t outputSize_ = 0;
    bool ready_ = false;
    bool ended_ = false;
};

}  // namespace AMBRELUtils

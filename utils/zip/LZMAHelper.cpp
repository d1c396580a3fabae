#include "utils/zip/LZMAHelper.h"

#include <algorithm>
#include <cstdlib>

namespace AMBRELUtils {

LZMAHelper::LZMAHelper() : stream_(LZMA_STREAM_INIT) {}

LZMAHelper::~LZMAHelper() { exitDecoder(); }

bool LZMAHelper::initDecoder(const unsigned char* property, unsigned char* output, size_t outputSize) {
    exitDecoder();
    if (!property || !output) return false;
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA2;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    // The property byte encodes the dictionary size.
    if (lzma_properties_decode(&filters[0], nullptr, property, 1) != LZMA_OK) return false;
    // No match reaches further back than the output itself, so a dictionary
    // larger than the output is never used; the byte comes from the archive
    // and may name up to 4 GiB, which the decoder would allocate up front.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    if (options->dict_size > outputSize) options->dict_size = std::max<size_t>(outputSize, LZMA_DICT_SIZE_MIN);
    stream_ = LZMA_STREAM_INIT;
    lzma_ret rc = lzma_raw_decoder(&stream_, filters);
    free(filters[0].options);
    if (rc != LZMA_OK) return false;
    output_ = output;
    outputSize_ = outputSize;
    ready_ = true;
    ended_ = false;
    return true;
}

int LZMAHelper::decodeLZMA2(const unsigned char* input, size_t inputLength, size_t outputLimit,
                            size_t* decodedTotal) {
    if (!ready_) return LZMA_PROG_ERROR;
    if (outputLimit > outputSize_) outputLimit = outputSize_;
    size_t before = static_cast<size_t>(stream_.total_out);
    if (before > outputLimit) return 1;
    stream_.next_in = input;
    stream_.avail_in = inputLength;
    stream_.next_out = output_ + before;
    stream_.avail_out = outputLimit - before;
    lzma_ret rc = LZMA_OK;
    while (!ended_ && stream_.avail_in > 0 && stream_.avail_out > 0) {
        rc = lzma_code(&stream_, LZMA_RUN);
        if (rc == LZMA_STREAM_END) {
            ended_ = true;
        } else if (rc != LZMA_OK) {
            return static_cast<int>(rc);
        }
    }
    size_t after = static_cast<size_t>(stream_.total_out);
    size_t consumed = inputLength - stream_.avail_in;
    if (consumed == 0 && after == before && inputLength > 0) return 1;
    // Input left over: past the end mark, or more output than the limit allows.
    if (stream_.avail_in > 0) return 1;
    if (decodedTotal) *decodedTotal = after;
    return 0;
}

bool LZMAHelper::exitDecoder() {
    if (ready_) lzma_end(&stream_);
    stream_ = LZMA_STREAM_INIT;
    ready_ = false;
    output_ = nullptr;
    outputSize_ = 0;
    return true;
}

}  // namespace AMBRELUtils

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lftest {

// A PNG picture read through cairo, for measuring screenshots: no golden
// picture is kept, tests compare pictures with each other and with colours.
class PngPicture {
public:
    // Empty (width 0) when the bytes are no PNG.
    static PngPicture fromBytes(const std::string& png);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0; }
    // 0xRRGGBB of a pixel (alpha dropped).
    uint32_t pixel(int x, int y) const;
    // Pixels that differ between two pictures of one size; -1 when the sizes differ.
    long long differingPixels(const PngPicture& other) const;
    // Share of the rectangle's pixels within tolerance of rgb in each channel.
    double colourShare(int x, int y, int w, int h, uint32_t rgb, int tolerance = 8) const;
    // Bounding box of the pixels of that colour; false when none.
    bool boundsOf(uint32_t rgb, int& x, int& y, int& w, int& h, int tolerance = 8) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace lftest

#include "testing/support/PngMeasure.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>

namespace lftest {

namespace {

struct Reader {
    const std::string* bytes;
    size_t at;
};

cairo_status_t readChunk(void* closure, unsigned char* data, unsigned int length) {
    Reader* r = static_cast<Reader*>(closure);
    if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > tolerance) return false;
    }
    return true;
}

}  // namespace

PngPicture PngPicture::fromBytes(const std::string& png) {
    PngPicture picture;
    Reader reader{&png, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&readChunk, &reader);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_t* plain = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(surface),
                                                            cairo_image_surface_get_height(surface));
        // Painted over white, so that transparent parts compare as the page shows them.
        cairo_t* cr = cairo_create(plain);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(plain);
        picture.width_ = cairo_image_surface_get_width(plain);
        picture.height_ = cairo_image_surface_get_height(plain);
        const int stride = cairo_image_surface_get_stride(plain);
        const unsigned char* data = cairo_image_surface_get_data(plain);
        picture.pixels_.resize(static_cast<size_t>(picture.width_) * picture.height_);
        for (int y = 0; y < picture.height_; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < picture.width_; ++x)
                picture.pixels_[static_cast<size_t>(y) * picture.width_ + x] = row[x] & 0xFFFFFF;
        }
        cairo_surface_destroy(plain);
    }
    cairo_surface_destroy(surface);
    return picture;
}

uint32_t PngPicture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

long long PngPicture::differingPixels(const PngPicture& other) const {
    if (width_ != other.width_ || height_ != other.height_) return -1;
    long long n = 0;
    for (size_t i = 0; i < pixels_.size(); ++i) n += pixels_[i] != other.pixels_[i];
    return n;
}

double PngPicture::colourShare(int x, int y, int w, int h, uint32_t rgb, int tolerance) const {
    long long total = 0, matching = 0;
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            if (i < 0 || j < 0 || i >= width_ || j >= height_) continue;
            ++total;
            matching += near(pixel(i, j), rgb, tolerance);
        }
    }
    return total ? static_cast<double>(matching) / total : 0.0;
}

bool PngPicture::boundsOf(uint32_t rgb, int& x, int& y, int& w, int& h, int tolerance) const {
    int minX = width_, minY = height_, maxX = -1, maxY = -1;
    for (int j = 0; j < height_; ++j) {
        for (int i = 0; i < width_; ++i) {
            if (!near(pixel(i, j), rgb, tolerance)) continue;
            if (i < minX) minX = i;
            if (j < minY) minY = j;
            if (i > maxX) maxX = i;
            if (j > maxY) maxY = j;
        }
    }
    if (maxX < 0) return false;
    x = minX;
    y = minY;
    w = maxX - minX + 1;
    h = maxY - minY + 1;
    return true;
}

}  // namespace lftest

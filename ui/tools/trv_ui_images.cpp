// Draws the interface's raster images with cairo, so that no binary file is
// kept in the sources: PNGs through cairo's writer, the GIFs (a turning
// spinner, the one-pixel spacer) through a small encoder of our own.
//   trv-ui-images <images folder>                     the bundle's fixed image set
//   trv-ui-images --icon <file> <W>x<H> <rrggbb>      one application tile
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Colour channels are shares from 0 to 1, the scale cairo's own colour calls take; bytes appear
// only when a GIF palette is written or a pixel is read back.
struct Rgb {
    double r, g, b;
};

// Unpacks 0xRRGGBB and ignores anything above the low 24 bits: 0x1473E6 becomes 20/255, 115/255,
// 230/255.
Rgb rgbOf(uint32_t v) { return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0}; }
// Linear blend: t = 0 gives a and t = 1 gives b. t is not clamped, so callers keep it within 0 to
// 1.
Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
const Rgb kWhite{1, 1, 1};
const Rgb kBlack{0, 0, 0};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// A new ARGB32 surface starts fully transparent. The tile corners and the GIF's transparent pixels
// rely on that, as nothing here clears a surface first.
Surface newSurface(int w, int h) {
    return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), &cairo_surface_destroy);
}

// Only builds the path; the caller fills or strokes it. With y pointing down the four arcs run
// clockwise from the top right corner, and cairo joins each to the next with a straight side. r
// should be at most half the shorter side.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Without a new sub-path, cairo would draw a line from any current point to the start of the
    // first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void source(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// An application tile: a rounded square lit from above, transparent beyond
// its corners, with a white lens mark (ring and centre) or, for the
// desktop application, a white diamond.
enum class Mark { Lens, Diamond };

void drawTile(cairo_t* cr, int w, int h, const Rgb& colour, Mark mark) {
    // The tile is the largest square that fits, centred in the image: at 64x48, s is 48, x is 8
    // and y is 0, leaving 8 transparent pixels on the left and right.
    const double s = std::min(w, h);
    const double x = (w - s) / 2, y = (h - s) / 2;
    roundedRect(cr, x, y, s, s, s * 0.22);
    cairo_pattern_t* light = cairo_pattern_create_linear(0, y, 0, y + s);
    const Rgb top = mix(colour, kWhite, 0.28), bottom = mix(colour, kBlack, 0.18);
    cairo_pattern_add_color_stop_rgb(light, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(light, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, light);
    cairo_fill(cr);
    // The context holds its own reference to the pattern, so ours can be dropped here.
    cairo_pattern_destroy(light);
    source(cr, kWhite);
    const double cx = x + s / 2, cy = y + s / 2;
    if (mark == Mark::Lens) {
        cairo_set_line_width(cr, s * 0.1);
        cairo_arc(cr, cx, cy, s * 0.25, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_arc(cr, cx, cy, s * 0.09, 0, 2 * M_PI);
        cairo_fill(cr);
    } else {
        cairo_move_to(cr, cx, cy - s * 0.3);
        cairo_line_to(cr, cx + s * 0.3, cy);
        cairo_line_to(cr, cx, cy + s * 0.3);
        cairo_line_to(cr, cx - s * 0.3, cy);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

// The error mark: a red disc with a white exclamation mark.
void drawError(cairo_t* cr, int w, int) {
    const double s = w;
    source(cr, rgbOf(0xD93025));
    cairo_arc(cr, s / 2, s / 2, s / 2, 0, 2 * M_PI);
    cairo_fill(cr);
    source(cr, kWhite);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, s * 0.13);
    // The round caps add half the line width, 0.065 s, at each end, so the bar really spans 0.175
    // s to 0.625 s. The dot below starts at 0.675 s, which keeps the two apart.
    cairo_move_to(cr, s / 2, s * 0.24);
    cairo_line_to(cr, s / 2, s * 0.56);
    cairo_stroke(cr);
    cairo_arc(cr, s / 2, s * 0.75, s * 0.075, 0, 2 * M_PI);
    cairo_fill(cr);
}

// A round-ended line through points given as shares of the side s.
void stroke(cairo_t* cr, double s, const Rgb& colour, std::initializer_list<std::pair<double, double>> points) {
    source(cr, colour);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, s * 0.13);
    bool first = true;
    for (const auto& p : points) {
        if (first) cairo_move_to(cr, s * p.first, s * p.second); else cairo_line_to(cr, s * p.first, s * p.second);
        first = false;
    }
    // Stroking also clears the path, so the next call starts afresh. The colour, width, cap and
    // join stay set on the context.
    cairo_stroke(cr);
}

void drawCancel(cairo_t* cr, int w, int) {
    const Rgb grey = rgbOf(0x6E6E6E);
    // The diagonals need two calls, because the points of a single call are joined into one line.
    stroke(cr, w, grey, {{0.25, 0.25}, {0.75, 0.75}});
    stroke(cr, w, grey, {{0.75, 0.25}, {0.25, 0.75}});
}

void drawCheck(cairo_t* cr, int w, bool full) {
    // At 16 pixels the box is inset by 1 and measures 14 a side. The 1.5 pixel outline is centred
    // on that edge, reaching 0.75 outwards, so it is not cut off by the image border.
    const double s = w, line = s / 16;
    roundedRect(cr, line, line, s - 2 * line, s - 2 * line, s * 0.18);
    if (full) {
        source(cr, rgbOf(0x1473E6));
        cairo_fill(cr);
        stroke(cr, s, kWhite, {{0.27, 0.52}, {0.44, 0.69}, {0.74, 0.34}});
    } else {
        source(cr, kWhite);
        // Keeps the path after filling, so that the same shape can be outlined below.
        cairo_fill_preserve(cr);
        source(cr, rgbOf(0x8A8A8A));
        cairo_set_line_width(cr, line * 1.5);
        cairo_stroke(cr);
    }
}

void drawDropdown(cairo_t* cr, int w, int) { stroke(cr, w, rgbOf(0x606060), {{0.25, 0.38}, {0.5, 0.63}, {0.75, 0.38}}); }

// draw gets a context it only borrows for the call; both cairo objects are released on return. The
// result is false when cairo reports that the PNG could not be written.
template <typename Draw>
bool writePng(const std::string& path, int w, int h, Draw draw) {
    Surface surface = newSurface(w, h);
    Context cr(cairo_create(surface.get()), &cairo_destroy);
    draw(cr.get());
    cairo_surface_flush(surface.get());
    return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// ---- GIF ----

void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// One frame's indices as image data: 8-bit codes with a clear code before
// every 253 indices, which keeps the code width at 9 bits and needs no LZW
// dictionary (decoders widen codes only once 254 new entries exist).
std::string lzwData(const std::vector<uint8_t>& indices) {
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    // Packs 9-bit codes from the low bit up. At most 7 bits wait between calls, so bits never
    // holds more than 16. For a single pixel of index 0, the codes 256, 0 and 257 become the bytes
    // 00 01 04 04, the last one from the flush after the loop.
    auto emit = [&](uint32_t code) {
        bits |= code << count;
        count += 9;
        while (count >= 8) {
            data.push_back(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        // Holds at i = 0 too, so the data opens with a clear code as decoders expect.
        if (i % 253 == 0) emit(256);
        emit(indices[i]);
    }
    // 257 is the end code, the one after the clear code 256.
    emit(257);
    if (count > 0) data.push_back(static_cast<char>(bits & 0xFF));
    std::string out(1, '\x08');  // minimum code size
    // A sub-block's length is one byte, hence pieces of at most 255; the zero length after the
    // loop ends the list. A 32x32 frame takes 1030 codes, or 1159 bytes: four full blocks and one
    // of 139.
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        out.push_back(static_cast<char>(block.size()));
        out += block;
    }
    out.push_back(0);
    return out;
}

// Palette index 0 is transparent; the others are the frames' colours as
// they look over the page's white, so that edges stay smooth.
class GifWriter {
public:
    // Writes the header at once, so the palette is fixed from here on. Given colours move up by
    // one to free index 0, and the table is padded with white to exactly 256 entries, the size the
    // header declares; colours past the 255th would be cut off.
    GifWriter(int w, int h, std::vector<Rgb> palette) : w_(w), h_(h), palette_(std::move(palette)) {
        palette_.insert(palette_.begin(), kWhite);
        palette_.resize(256, kWhite);
        out_ = "GIF89a";
        put16(out_, w);
        put16(out_, h);
        // The explicit length matters here and in the strings below: built from the bare literal,
        // the string would stop at its first zero byte.
        out_ += std::string("\xF7\x00\x00", 3);  // global table of 256 entries
        for (const Rgb& c : palette_) {
            out_.push_back(static_cast<char>(std::lround(c.r * 255)));
            out_.push_back(static_cast<char>(std::lround(c.g * 255)));
            out_.push_back(static_cast<char>(std::lround(c.b * 255)));
        }
    }
    // Belongs after construction and before the first frame, since it appends its block at the
    // current end of the output. The two-byte repeat count of zero means without end.
    void loopForever() { out_ += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19); }
    // delay in hundredths of a second; each frame replaces the one before.
    void frame(cairo_surface_t* surface, unsigned delay) {
        // Clearing between frames is needed because a transparent pixel leaves the canvas as it
        // was; otherwise edges of the previous arc would remain.
        out_ += std::string("\x21\xF9\x04\x09", 4);  // dispose to background, transparent index
        put16(out_, delay);
        out_ += std::string("\x00\x00", 2);
        out_ += std::string("\x2C\x00\x00\x00\x00", 5);
        put16(out_, w_);
        put16(out_, h_);
        out_.push_back(0);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        std::vector<uint8_t> indices;
        indices.reserve(static_cast<size_t>(w_) * h_);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                uint32_t px;
                // Rows are found by stride, which may exceed four bytes per pixel times the width.
                // Cairo stores a pixel as a native-endian 32-bit value, so copying it whole lets
                // the shifts in index() work on any byte order.
                std::memcpy(&px, data + y * stride + x * 4, 4);
                indices.push_back(index(px));
            }
        out_ += lzwData(indices);
    }
    // Call once, after the last frame: it appends the end byte to the buffer each time.
    bool write(const std::string& path) {
        out_.push_back(0x3B);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(out_.data(), 1, out_.size(), f) == out_.size();
        // The close comes first in the condition so that it happens even after a short write; it
        // can also report an error from data still buffered.
        return std::fclose(f) == 0 && ok;
    }

private:
    // Premultiplied ARGB over white, then the nearest palette colour.
    uint8_t index(uint32_t px) const {
        const double a = ((px >> 24) & 0xFF) / 255.0;
        // Alpha up to 38 of 255 becomes fully transparent, and from 39 on the pixel is opaque.
        if (a < 0.15) return 0;
        // Premultiplied channels already carry their alpha, so adding the white that shows through
        // is enough: half-transparent black, alpha 128, gives 0.498 in each channel.
        const Rgb c{((px >> 16) & 0xFF) / 255.0 + (1 - a), ((px >> 8) & 0xFF) / 255.0 + (1 - a),
                    (px & 0xFF) / 255.0 + (1 - a)};
        uint8_t best = 1;
        double bestDistance = 1e9;
        // The search starts at 1 so that an opaque white pixel finds a white entry other than the
        // transparent one. On a tie the lowest index wins.
        for (size_t i = 1; i < palette_.size(); ++i) {
            const double d = std::pow(c.r - palette_[i].r, 2) + std::pow(c.g - palette_[i].g, 2) +
                             std::pow(c.b - palette_[i].b, 2);
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<uint8_t>(i);
            }
        }
        return best;
    }

    int w_, h_;
    std::vector<Rgb> palette_;
    // The whole file gathers here in order: header, optional loop block, frames, end byte. The
    // disk is touched only in write().
    std::string out_;
};

// A pale ring with a blue arc going round it, twelve frames a turn.
bool spinner(const std::string& path, int size) {
    const Rgb arc = rgbOf(0x1473E6), track = rgbOf(0xD6E4F7);
    std::vector<Rgb> palette;
    // Three ramps cover the blends that smoothed edges produce: white to arc, white to track, and
    // track to arc. They make 48 colours, well within the 255 available.
    for (int i = 1; i <= 24; ++i) palette.push_back(mix(kWhite, arc, i / 24.0));
    for (int i = 1; i <= 12; ++i) palette.push_back(mix(kWhite, track, i / 12.0));
    for (int i = 1; i <= 12; ++i) palette.push_back(mix(track, arc, i / 12.0));
    GifWriter gif(size, size, palette);
    gif.loopForever();
    const int frames = 12;
    for (int n = 0; n < frames; ++n) {
        Surface surface = newSurface(size, size);
        Context cr(cairo_create(surface.get()), &cairo_destroy);
        const double c = size / 2.0, r = size * 0.38;
        cairo_set_line_width(cr.get(), size * 0.12);
        source(cr.get(), track);
        cairo_arc(cr.get(), c, c, r, 0, 2 * M_PI);
        cairo_stroke(cr.get());
        // Starts at the top and moves 30 degrees a frame, so frame 3 starts at the right. The arc
        // spans 108 degrees.
        const double start = -M_PI / 2 + n * 2 * M_PI / frames;
        cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
        source(cr.get(), arc);
        cairo_arc(cr.get(), c, c, r, start, start + M_PI * 0.6);
        cairo_stroke(cr.get());
        // Twelve frames of 8 hundredths make a turn of 0.96 seconds.
        gif.frame(surface.get(), 8);
    }
    return gif.write(path);
}

bool transparentGif(const std::string& path) {
    // No colours are needed: the untouched surface has alpha 0, so its one pixel gets index 0.
    GifWriter gif(1, 1, {});
    Surface surface = newSurface(1, 1);
    gif.frame(surface.get(), 0);
    return gif.write(path);
}

// Parses text such as "48x32": the first number must stop at the x and the second at the end of
// the text. Both sides must lie within 1 to 1024. w and h may be changed even when the result is
// false.
bool size(const char* text, int& w, int& h) {
    char* end = nullptr;
    w = static_cast<int>(std::strtol(text, &end, 10));
    if (*end != 'x') return false;
    h = static_cast<int>(std::strtol(end + 1, &end, 10));
    return *end == '\0' && w > 0 && h > 0 && w <= 1024 && h <= 1024;
}

}  // namespace

int main(int argc, char** argv) {
    int w = 0, h = 0;
    // A size that does not parse falls through to the usage message and exit code 2; a failed
    // write gives 1.
    if (argc == 5 && std::string(argv[1]) == "--icon" && size(argv[3], w, h)) {
        const Rgb colour = rgbOf(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16)));
        return writePng(argv[2], w, h, [&](cairo_t* cr) { drawTile(cr, w, h, colour, Mark::Lens); }) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: trv-ui-images <images folder> | --icon <file> <W>x<H> <rrggbb>\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Image {
        const char* name;
        int size;  // at 1x; the "2x" file is twice as large
        std::function<void(cairo_t*, int)> draw;
    };
    const Image images[] = {
        {"appIcon", 48, [](cairo_t* cr, int s) { drawTile(cr, s, s, rgbOf(0x2F6FDB), Mark::Lens); }},
        {"productIcon", 48, [](cairo_t* cr, int s) { drawTile(cr, s, s, rgbOf(0x2F6FDB), Mark::Lens); }},
        {"zqIcon", 32, [](cairo_t* cr, int s) { drawTile(cr, s, s, rgbOf(0x1B3A6B), Mark::Diamond); }},
        {"cancelButton", 16, [](cairo_t* cr, int s) { drawCancel(cr, s, s); }},
        {"errorIcon", 32, [](cairo_t* cr, int s) { drawError(cr, s, s); }},
        {"checkEmpty", 16, [](cairo_t* cr, int s) { drawCheck(cr, s, false); }},
        {"checkFull", 16, [](cairo_t* cr, int s) { drawCheck(cr, s, true); }},
        {"dropdown", 16, [](cairo_t* cr, int s) { drawDropdown(cr, s, s); }},
    };
    bool ok = true;
    for (const Image& image : images)
        for (int scale : {1, 2}) {
            const int s = image.size * scale;
            // At scale 2, checkFull is drawn afresh at 32 pixels into checkFull2x.png rather than
            // enlarged, so its edges stay sharp. The folder must already exist, as nothing here
            // creates it.
            const std::string file = folder + "/" + image.name + (scale == 2 ? "2x" : "") + ".png";
            // The write stands left of && so that it runs even after an earlier failure: one bad
            // file does not stop the rest, but the exit code still becomes 1. The GIF calls below
            // follow the same order.
            ok = writePng(file, s, s, [&](cairo_t* cr) { image.draw(cr, s); }) && ok;
        }
    ok = spinner(folder + "/spinner.gif", 32) && ok;
    ok = spinner(folder + "/spinner2x.gif", 64) && ok;
    ok = transparentGif(folder + "/transparent.gif") && ok;
    return ok ? 0 : 1;
}

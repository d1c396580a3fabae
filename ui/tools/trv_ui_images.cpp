// Writes the interface's raster images as plain colour fields, so that no
// binary file is kept in the sources: PNG through zlib, GIF with a
// clear-code stream that needs no LZW dictionary.
//   trv-ui-images <images folder>            the bundle's fixed image set
//   trv-ui-images --png <file> <size> <rrggbb>  one square PNG
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

bool writeFile(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

bool png(const std::string& path, unsigned size, uint32_t rgb) {
    std::string raw;
    for (unsigned y = 0; y < size; ++y) {
        raw.push_back(0);  // filter: none
        for (unsigned x = 0; x < size; ++x) {
            raw.push_back(static_cast<char>(rgb >> 16));
            raw.push_back(static_cast<char>(rgb >> 8));
            raw.push_back(static_cast<char>(rgb));
        }
    }
    uLongf packedSize = compressBound(raw.size());
    std::vector<Bytef> packed(packedSize);
    if (compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size()) != Z_OK)
        return false;
    std::string header;
    put32(header, size);
    put32(header, size);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    chunk(out, "IEND", "");
    return writeFile(path, out);
}

// Two-colour palette, 3-bit codes; a clear code before every second pixel
// keeps the code width fixed.
bool gif(const std::string& path, unsigned size, uint32_t rgb) {
    std::string out = "GIF89a";
    out.push_back(static_cast<char>(size & 0xFF));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(size & 0xFF));
    out.push_back(static_cast<char>(size >> 8));
    out += std::string("\x80\x00\x00", 3);  // global table of two entries
    out.push_back(static_cast<char>(rgb >> 16));
    out.push_back(static_cast<char>(rgb >> 8));
    out.push_back(static_cast<char>(rgb));
    out += std::string("\xFF\xFF\xFF", 3);
    out += std::string("\x2C\x00\x00\x00\x00", 5);
    out.push_back(static_cast<char>(size & 0xFF));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(size & 0xFF));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(0);
    out.push_back(2);  // minimum code size
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    auto emit = [&](uint32_t code) {
        bits |= code << count;
        count += 3;
        while (count >= 8) {
            data.push_back(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    const unsigned long pixels = static_cast<unsigned long>(size) * size;
    for (unsigned long i = 0; i < pixels; ++i) {
        if (i % 2 == 0) emit(4);
        emit(0);
    }
    emit(5);
    if (count > 0) data.push_back(static_cast<char>(bits & 0xFF));
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        out.push_back(static_cast<char>(block.size()));
        out += block;
    }
    out.push_back(0);
    out.push_back(0x3B);
    return writeFile(path, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--png")
        return png(argv[2], static_cast<unsigned>(std::atoi(argv[3])), std::strtoul(argv[4], nullptr, 16)) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: trv-ui-images <images folder> | --png <file> <size> <rrggbb>\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Image {
        const char* name;
        unsigned size;
        uint32_t rgb;
    } pngs[] = {{"appIcon", 48, 0x2F6FDB},   {"productIcon", 48, 0x2F6FDB}, {"zqIcon", 32, 0x1B3A6B},
                {"cancelButton", 16, 0x808080}, {"errorIcon", 32, 0xD93025}, {"checkEmpty", 16, 0xFFFFFF},
                {"checkFull", 16, 0x2F6FDB},  {"dropdown", 16, 0x606060}};
    bool ok = true;
    for (const Image& image : pngs) {
        ok = png(folder + "/" + image.name + ".png", image.size, image.rgb) && ok;
        ok = png(folder + "/" + image.name + "2x.png", image.size * 2, image.rgb) && ok;
    }
    ok = gif(folder + "/spinner.gif", 24, 0x2F6FDB) && ok;
    ok = gif(folder + "/spinner2x.gif", 48, 0x2F6FDB) && ok;
    ok = gif(folder + "/transparent.gif", 1, 0xFFFFFF) && ok;
    return ok ? 0 : 1;
}

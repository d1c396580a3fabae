// Prints "<width>x<height> <colours>" of a PNG screenshot, the colours
// counted up to 2 (one colour is a blank picture), for the end-to-end scripts.
#include <fstream>
#include <iostream>
#include <sstream>

#include "testing/support/PngMeasure.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: trv-png-measure <file.png>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const lftest::PngPicture picture = lftest::PngPicture::fromBytes(bytes.str());
    if (picture.empty()) {
        std::cerr << "not a PNG picture: " << argv[1] << "\n";
        return 1;
    }
    const uint32_t first = picture.pixel(0, 0);
    int colours = 1;
    for (int y = 0; y < picture.height() && colours == 1; ++y)
        for (int x = 0; x < picture.width() && colours == 1; ++x)
            if (picture.pixel(x, y) != first) colours = 2;
    std::cout << picture.width() << "x" << picture.height() << " " << colours << "\n";
    return 0;
}

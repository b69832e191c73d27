#pragma once
// A decoded picture: 8-bit RGBA, straight (not premultiplied) alpha, rows
// top to bottom without padding.

#include <cstdint>
#include <vector>

namespace mirel::llama {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4 bytes
};

} // namespace mirel::llama

// A picture as the program shows it: what the preview plays and a poster is.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// A rendered picture in 32-bit 0xffRRGGBB pixels (QImage::Format_RGB32
// layout on little-endian), at the output size.
struct Picture {
    int width = 0;
    int height = 0;
    int stride = 0;             // bytes per row
    double pts = 0.0;           // seconds on the composition's time line
    std::vector<uint8_t> data;  // stride * height bytes
};

}  // namespace engine

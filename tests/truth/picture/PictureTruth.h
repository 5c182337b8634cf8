// Helpers of the picture oracle tests: fixtures whose frames carry their
// own number as a row of black and white blocks, and outputs read back with
// the ffmpeg program, never through the engine.
#pragma once

#include "EngineTestSupport.h"
#include "Fixtures.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace picturetruth {

// Frames of `bits` blocks, each kBlockWidth wide, in the top kCodeRows rows:
// block b is white when bit b of the frame number is set. Below it a moving
// texture gives the encoders real work.
constexpr int kBits = 10;
constexpr int kBlockWidth = 16;
constexpr int kCodeRows = 32;

// ffmpeg input options of a numbered clip (160 x 120) at `rate` frames a
// second; `then` adds filters after the drawing (",scale=...").
inline std::string numberedSource(double seconds, const std::string& then = "", int rate = 25) {
    return "-f lavfi -i \"color=c=black:s=160x120:r=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
           ",format=yuv420p,geq=lum='if(lt(Y\\," + std::to_string(kCodeRows) + ")\\,if(mod(floor(N/pow(2\\,floor(X/" +
           std::to_string(kBlockWidth) + ")))\\,2)\\,235\\,16)\\,mod(X+2*Y+5*N\\,180)+40)':cb=128:cr=128" + then + "\"";
}

// Runs `ffmpeg -y -v error <args> <dir>/name` once per process; args name
// the container themselves.
inline std::string makeFile(const std::string& name, const std::string& args) {
    const std::string path = fixtures::tempDir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    std::string log;
    if (fixtures::run("ffmpeg -nostdin -y -v error " + args + " " + fixtures::shellQuote(path) + " 2>&1", &log) != 0)
        throw std::runtime_error("ffmpeg failed to make " + name + ": " + log);
    return path;
}

// Every frame of a file as 8-bit luma rows of width x height.
inline std::vector<std::vector<unsigned char>> lumaFrames(const std::string& path, int width, int height) {
    std::string raw;
    fixtures::run(
        "ffmpeg -nostdin -v error -i " + fixtures::shellQuote(path) + " -f rawvideo -pix_fmt gray -vsync passthrough -",
        &raw);
    const size_t size = static_cast<size_t>(width) * height;
    std::vector<std::vector<unsigned char>> frames;
    for (size_t at = 0; at + size <= raw.size(); at += size)
        frames.emplace_back(raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + size));
    return frames;
}

// The number a frame of a numbered clip carries (output at 160 x 120), or -1
// when a block is neither clearly black nor clearly white.
inline int frameNumber(const std::vector<unsigned char>& luma, int width = 160) {
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        long sum = 0;
        int count = 0;
        for (int y = kCodeRows / 4; y < kCodeRows * 3 / 4; ++y)
            for (int x = bit * kBlockWidth + 4; x < (bit + 1) * kBlockWidth - 4; ++x, ++count)
                sum += luma[static_cast<size_t>(y) * width + x];
        const double mean = static_cast<double>(sum) / count;
        if (mean > 170) number |= 1 << bit;
        else if (mean > 80) return -1;
    }
    return number;
}

}  // namespace picturetruth

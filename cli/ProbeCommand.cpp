/*
 * Probes one file through the engine and prints its duration, picture size and frame rate on
 * stdout, one value a line.
 */
#include "ProbeCommand.h"

#include "engine/Probe.h"

#include <cstdio>

namespace cli {

Outcome runProbe(const std::string& path) {
    const engine::MediaInfo info = engine::probeMedia(path);
    std::printf("duration %.6g\nwidth %d\nheight %d\nframe_rate %.6g\n", info.duration, info.width, info.height,
                info.frameRate.value());
    // The exact fraction is printed only for a valid rate.
    if (info.frameRate.valid()) std::printf("frame_rate_fraction %d/%d\n", info.frameRate.num, info.frameRate.den);
    return {};
}

}  // namespace cli

// Which way up a picture is shown: a stream's display matrix, or a photo's
// EXIF orientation.
#pragma once

#include "common/FfmpegRaii.h"

namespace engine {

// How a decoded picture is shown upright: mirrored left to right first
// (when mirror), then turned clockwise by rotation degrees.
struct Orientation {
    int rotation = 0;
    bool mirror = false;
};

// A photo's EXIF orientation, which the JPEG decoder hands with the picture.
Orientation pictureOrientation(const AVFrame* picture);
// A stream's display matrix as a mirroring and a turn.
Orientation streamOrientation(const AVStream* stream);

// Clockwise turn in degrees (0, 90, 180 or 270) that shows the stream
// upright, after the mirroring streamOrientation gives (a picture shown
// flipped top to bottom is mirrored and turned by 180).
int streamRotation(const AVStream* stream);

}  // namespace engine

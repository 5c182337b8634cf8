// Telling a photo from a movie.
#pragma once

#include "common/FfmpegRaii.h"

namespace engine {

// True when the stream holds one picture (JPEG, PNG, BMP, a one-frame GIF...).
bool isStillPicture(const AVFormatContext* input, const AVStream* stream);

}  // namespace engine

// How long a file really plays. Headers may give no length (a short MPEG
// program stream, a NaN in a Matroska header) or claim one far beyond the
// data (a forged header): the end of the last packet in the file settles
// both, so no save runs for a length the file does not hold.
#pragma once

#include "common/FfmpegRaii.h"

#include <vector>

namespace engine {

// Seconds from the file's start to the end of its last packet of `streams`,
// or a negative value when the file cannot tell. `claimed` is the header's
// length (negative when it gives none). Moves the read position.
double contentLength(AVFormatContext* input, const std::vector<int>& streams, double claimed);

// The length to believe: the header's, unless it is missing or exceeds what
// the file holds; then the content's. Negative when neither is known.
double mediaLength(AVFormatContext* input, const std::vector<int>& streams);

}  // namespace engine

// The two zeros of a file's clock. They agree for most files, and differ
// when the container's start lies before the streams a clip reads (another
// track, or subtitles, starting earlier) and by the container's rounding to
// microseconds:
// - a clip reads its picture and sound against fileTimeOrigin, so the two
//   keep the file's own sync and its first picture shows at the clip's 0;
// - a length is measured from containerStart, the zero FFmpeg counts the
//   header's duration from, so the length found from the last packet
//   compares with, and stands in for, the header's.
#pragma once

#include "common/FfmpegRaii.h"

#include <vector>

namespace engine {

// In seconds: the earliest start among the picture and sound streams a clip
// reads (FFmpeg's timestamps, edit lists applied), or the container's start
// when they give none.
double fileTimeOrigin(AVFormatContext* input);

// In seconds: the container's start, or the earliest start among `streams`
// when it gives none; 0 when neither is known.
double containerStart(const AVFormatContext* input, const std::vector<int>& streams);

}  // namespace engine

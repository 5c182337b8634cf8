/*
 * Computes the two start times a file's clock is read against, in seconds: fileTimeOrigin from the
 * best picture and sound streams, containerStart from the container's own start with the given
 * streams as fallback.
 */
#include "input/TimeOrigin.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

double fileTimeOrigin(AVFormatContext* input) {
    bool found = false;
    double origin = 0.0;
    for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        const int index = av_find_best_stream(input, type, -1, -1, nullptr, 0);
        if (index < 0) continue;
        const AVStream* stream = input->streams[index];
        // A cover picture has no running time, so its start is not counted.
        if (stream->start_time == AV_NOPTS_VALUE || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        const double start = stream->start_time * av_q2d(stream->time_base);
        // Keeps the smaller start: picture at 0.5 s and sound at 0.2 s give 0.2.
        if (!found || start < origin) origin = start;
        found = true;
    }
    if (!found && input->start_time != AV_NOPTS_VALUE) origin = static_cast<double>(input->start_time) / AV_TIME_BASE;
    return origin;
}

// Starting from infinity lets the first known stream start win.
double containerStart(const AVFormatContext* input, const std::vector<int>& streams) {
    if (input->start_time != AV_NOPTS_VALUE) return input->start_time / static_cast<double>(AV_TIME_BASE);
    double start = std::numeric_limits<double>::infinity();
    for (int i : streams) {
        const AVStream* s = input->streams[i];
        if (s->start_time != AV_NOPTS_VALUE) start = std::min(start, s->start_time * av_q2d(s->time_base));
    }
    return std::isfinite(start) ? start : 0.0;
}

}  // namespace engine

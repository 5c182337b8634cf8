#include "input/Orientation.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace engine {

int streamRotation(const AVStream* stream) { return streamOrientation(stream).rotation; }

Orientation streamOrientation(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return {};
    int32_t matrix[9];
    std::memcpy(matrix, data, sizeof(matrix));
    // The matrix maps a stored point (u, v) to (u*m0 + v*m3, u*m1 + v*m4).
    // A negative determinant mirrors: the matrix is then the mirroring of u
    // followed by a turn, and negating its first row leaves the turn.
    Orientation o;
    o.mirror = static_cast<double>(matrix[0]) * matrix[4] - static_cast<double>(matrix[1]) * matrix[3] < 0;
    if (o.mirror)
        for (int i = 0; i < 3; ++i) matrix[i] = -matrix[i];
    const double counterClockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterClockwise)) return {};
    int clockwise = static_cast<int>(std::lround(-counterClockwise / 90.0)) * 90;
    clockwise %= 360;
    if (clockwise < 0) clockwise += 360;
    o.rotation = clockwise;
    return o;
}

Orientation pictureOrientation(const AVFrame* picture) {
    // EXIF orientations 1 to 8: the stored picture mirrored, then turned.
    static constexpr Orientation kExif[9] = {{0, false},  {0, false},  {0, true},  {180, false}, {180, true},
                                             {270, true}, {90, false}, {90, true}, {270, false}};
    if (const AVDictionaryEntry* tag = av_dict_get(picture->metadata, "Orientation", nullptr, 0)) {
        char* end = nullptr;
        const long value = std::strtol(tag->value, &end, 10);
        if (end != tag->value && value >= 1 && value <= 8) return kExif[value];
    }
    return {};
}

}  // namespace engine

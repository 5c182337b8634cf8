// Turns decoded pictures of one source into output pictures: upright,
// placed by the resize mode, YUV 4:2:0 at the output size in the output's
// colours. A picture that already matches passes through without a copy.
#pragma once

#include "common/ColourSpace.h"
#include "common/FfmpegRaii.h"
#include "compose/Geometry.h"

namespace engine {

// A black YUV 4:2:0 picture of the given size.
FramePtr makeBlackPicture(int width, int height);

// A swscale context kept while the conversion stays the same and rebuilt
// when a picture's size, format or colours change (as they may inside a file).
class CachedScaler {
public:
    // Throws EngineError.
    SwsContext* get(int srcW, int srcH, AVPixelFormat srcFormat, const ColourSpace& from, int dstW, int dstH,
                    const ColourSpace& to, AVPixelFormat dstFormat = AV_PIX_FMT_YUV420P);

private:
    struct Key {
        int srcW = 0, srcH = 0, srcFormat = -1, dstW = 0, dstH = 0, dstFormat = -1;
        ColourSpace from, to;
        bool operator==(const Key&) const = default;
    };
    SwsPtr sws_;
    Key key_;
};

class FrameFitter {
public:
    // rotation: clockwise degrees (0, 90, 180, 270); mirror: the stored
    // picture is flipped left to right before it is turned.
    FrameFitter(int outW, int outH, ResizeMode mode, int rotation, bool mirror = false);
    void setOrientation(int rotation, bool mirror);
    // Throws EngineError on a conversion failure.
    FramePtr fit(const AVFrame* decoded);

private:
    FramePtr rotate(const AVFrame* decoded, const ColourSpace& colour);
    FramePtr unpackPalette(const AVFrame* decoded);

    int outW_, outH_;
    ResizeMode mode_;
    int rotation_;
    bool mirror_;
    ColourSpace output_;
    CachedScaler scaler_;
    CachedScaler rotateScaler_;
    CachedScaler paletteScaler_;
};

}  // namespace engine

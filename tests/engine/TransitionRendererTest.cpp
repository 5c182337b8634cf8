/*
 * Checks each transition in engine::transitionList by blending two flat grey pictures at five
 * progress values and comparing their summed luma with the two inputs. It then checks that
 * CachedScaler refuses a hardware-surface source format with an EngineError message and can still
 * convert a readable format afterwards.
 */
#include "compose/FrameFitter.h"
#include "compose/TransitionRenderer.h"
#include "engine/EngineError.h"
#include "engine/Transitions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Starts from makeBlackPicture so the planes are allocated, then overwrites only plane 0 row by
// row, because linesize may be wider than width.
engine::FramePtr flatPicture(int width, int height, uint8_t luma) {
    engine::FramePtr f = engine::makeBlackPicture(width, height);
    for (int y = 0; y < height; ++y) std::memset(f->data[0] + y * f->linesize[0], luma, width);
    return f;
}

// For 32×24 pixels at luma 60 the sum is 768×60 = 46080, and at luma 200 it is 153600.
long lumaSum(const AVFrame* f) {
    long sum = 0;
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) sum += f->data[0][y * f->linesize[0] + x];
    return sum;
}

// Every offered transition blends through its window: it starts from the
// first picture, ends at the second, and shows something else between.
TEST(TransitionRenderer, EveryTransitionMovesFromTheFirstPictureToTheSecond) {
    const int w = 32, h = 24;
    engine::FramePtr a = flatPicture(w, h, 60), b = flatPicture(w, h, 200);
    const long sumA = lumaSum(a.get()), sumB = lumaSum(b.get());
    for (const engine::TransitionInfo& info : engine::transitionList()) {
        engine::TransitionRenderer renderer(info, w, h);
        bool between = false;
        long first = 0, last = 0;
        for (double p : {0.01, 0.3, 0.5, 0.7, 0.99}) {
            engine::FramePtr out = renderer.blend(a.get(), b.get(), p);
            ASSERT_EQ(out->width, w) << info.name;
            ASSERT_EQ(out->height, h) << info.name;
            ASSERT_EQ(out->format, AV_PIX_FMT_YUV420P) << info.name;
            long sum = lumaSum(out.get());
            if (p == 0.01) first = sum;
            if (p == 0.99) last = sum;
            // One sampled sum that matches neither input is enough to count as an in-between
            // picture.
            if (sum != sumA && sum != sumB) between = true;
        }
        EXPECT_TRUE(between) << info.name;
        // Compares distances rather than testing equality: with sums of 46080 and 153600, the 0.01
        // sum must fall below the midpoint of 99840.
        EXPECT_LT(std::labs(first - sumA), std::labs(first - sumB)) << info.name << " starts near the first picture";
        EXPECT_LT(std::labs(last - sumB), std::labs(last - sumA)) << info.name << " ends near the second picture";
    }
}

}  // namespace

// A picture format the scaler cannot read (here a hardware surface) is
// refused with a message, never handed on as a missing scaler.
TEST(CachedScaler, FormatItCannotReadIsRefusedWithAMessage) {
    engine::CachedScaler scaler;
    const engine::ColourSpace colour = engine::outputColour(120);
    try {
        scaler.get(160, 120, AV_PIX_FMT_VAAPI, colour, 160, 120, colour);
        ADD_FAILURE() << "no error for a format the scaler cannot read";
    } catch (const engine::EngineError& e) {
        EXPECT_STREQ(e.what(), "Cannot convert a picture of this format");
    }
    // The same scaler still serves a software format after the refusal, here scaling 160×120 up to
    // 320×240.
    EXPECT_NE(scaler.get(160, 120, AV_PIX_FMT_YUV420P, colour, 320, 240, colour), nullptr);
}

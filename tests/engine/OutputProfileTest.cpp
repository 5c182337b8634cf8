/*
 * Checks two output-profile functions without writing any file. engine::outputFrameRate turns a
 * frames-per-second value into an exact AVRational, with or without the mpeg2 flag.
 * engine::chooseProfile picks the muxer, encoders, sizes and audio settings from a path's
 * extension, whose case does not matter (".AVI" works), and from OutputSettings. It throws
 * EngineError for an extension it does not know.
 */
#include "engine/EngineError.h"
#include "output/OutputProfile.h"

#include <gtest/gtest.h>

namespace {

TEST(OutputProfile, FrameRatesBecomeExactFractions) {
    struct Case {
        double fps;
        bool mpeg2;
        AVRational expected;
    };
    // With mpeg2 set, each rate maps to a listed fraction: 15 gives 24000/1001, 26 gives 25/1 and
    // 100 gives 60/1. Without it, 12.5 stays exact as 25/2.
    for (const Case& c :
         {Case{25, false, {25, 1}}, Case{29.97, false, {30000, 1001}}, Case{23.976, false, {24000, 1001}},
          Case{59.94, false, {60000, 1001}}, Case{12.5, false, {25, 2}}, Case{15, true, {24000, 1001}},
          Case{29.97, true, {30000, 1001}}, Case{26, true, {25, 1}}, Case{100, true, {60, 1}}}) {
        AVRational r = engine::outputFrameRate(c.fps, c.mpeg2);
        // av_cmp_q compares values rather than terms, so a result of 50/2 would still match 25/1.
        EXPECT_EQ(av_cmp_q(r, c.expected), 0) << c.fps << (c.mpeg2 ? " mpeg2 " : " ") << r.num << "/" << r.den;
    }
}

TEST(OutputProfile, ExtensionAndFormatChooseTheCodecs) {
    engine::OutputSettings s;
    s.width = 321;
    s.height = 241;
    s.frameRate = 25;
    engine::OutputProfile avi = engine::chooseProfile("/x/Movie.AVI", s);
    EXPECT_EQ(avi.muxer, "avi");
    EXPECT_EQ(avi.videoEncoder, "mpeg4");
    EXPECT_EQ(avi.audioEncoder, "libmp3lame");
    EXPECT_EQ(avi.quantiser, 3);
    EXPECT_EQ(avi.audioBitRate, 192000);
    // Odd sizes go down by one: 321 gives 320 and 241 gives 240.
    EXPECT_EQ(avi.width, 320) << "odd sizes become even";
    EXPECT_EQ(avi.height, 240);
    EXPECT_EQ(engine::chooseProfile("m.mpeg", s).videoEncoder, "mpeg2video");
    EXPECT_EQ(engine::chooseProfile("m.asf", s).audioEncoder, "wmav2");
    EXPECT_EQ(engine::chooseProfile("m.mkv", s).muxer, "matroska");

    // Format 10 makes .mov use libx264 at crf 23. An audioOptionC of 0 then gives one channel, and
    // the 32000 sample rate is kept.
    s.format = 10;
    s.audioOptionC = 0;
    s.audioSampleRate = 32000;
    engine::OutputProfile mov = engine::chooseProfile("m.mov", s);
    EXPECT_EQ(mov.videoEncoder, "libx264");
    EXPECT_EQ(mov.crf, 23);
    EXPECT_EQ(mov.audioBitRate, 160000);
    EXPECT_EQ(mov.channels, 1);
    EXPECT_EQ(mov.sampleRate, 32000);
    s.format = 8;
    EXPECT_EQ(engine::chooseProfile("m.mov", s).channels, 2) << "the audio options count only with format 10";
    EXPECT_EQ(engine::chooseProfile("m.mov", s).sampleRate, 48000);

    // Both an unknown extension and a path with no extension throw.
    EXPECT_THROW(engine::chooseProfile("m.txt", s), engine::EngineError);
    EXPECT_THROW(engine::chooseProfile("movie", s), engine::EngineError);
}

}  // namespace

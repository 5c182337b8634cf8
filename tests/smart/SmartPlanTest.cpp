// The smart save's plan and its rules, from numbers alone.
#include "bitstream/H264Units.h"
#include "smart/SmartPlan.h"
#include "smart/SourceScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using engine::PlanClip;
using engine::PlanInput;

// A clip of `pictures` source pictures with an IDR every `gop`.
PlanClip clip(double start, double length, int64_t pictures, int64_t gop) {
    PlanClip c;
    c.start = start;
    c.length = length;
    c.sourcePictures = pictures;
    for (int64_t p = 0; p < pictures; p += gop) c.cutPoints.push_back(p);
    return c;
}

// The same, where a copy may also stop after the IDR and every `step`
// pictures after it, as in a GOP of B-frame groups.
PlanClip stoppable(PlanClip c, int64_t gop, int64_t step) {
    for (int64_t p = 0; p < c.sourcePictures; p += gop)
        for (int64_t end = p + 1; end < std::min(p + gop, c.sourcePictures); end += step) c.copyEnds.push_back(end);
    return c;
}

PlanClip delayed(PlanClip c, double firstPicture) {
    c.firstPicture = firstPicture;
    return c;
}

// Two clips at 25 fps, a transition window relative to the cut.
PlanInput twoClips(PlanClip a, PlanClip b, double windowStart, double windowEnd) {
    PlanInput in;
    in.rateNum = 25;
    in.clips = {a, b};
    in.outputPictures = std::llround((a.length + b.length) * 25);
    in.window = true;
    in.cut = a.length;
    in.windowStart = a.length + windowStart;
    in.windowEnd = a.length + windowEnd;
    return in;
}

TEST(SmartPlan, CopiesWholeGopsOutsideTrimsAndWindow) {
    struct Case {
        const char* name;
        PlanInput input;
        const char* segments;
    };
    const Case cases[] = {
        // 6 s clips, IDR every second, a fade from 1 s before to 1 s after the cut.
        {"window around the cut", twoClips(clip(0, 6, 150, 25), clip(0, 6, 150, 25), -1, 1),
         "copy 0-125 clip 1 from 0\nrender 125-175\ncopy 175-300 clip 2 from 25\n"},
        // The first clip starts at 0.4 s, between IDRs: encoded up to its next IDR.
        {"trimmed start", twoClips(clip(0.4, 5.6, 150, 25), clip(0, 6, 150, 25), -1, 1),
         "render 0-15\ncopy 15-115 clip 1 from 25\nrender 115-165\ncopy 165-290 clip 2 from 25\n"},
        // The second clip ends at 5.5 s: its last GOP is cut, so encoded.
        {"trimmed end", twoClips(clip(0, 6, 150, 25), clip(0, 5.5, 150, 25), -1, 1),
         "copy 0-125 clip 1 from 0\nrender 125-175\ncopy 175-275 clip 2 from 25\nrender 275-288\n"},
        // 2 s GOPs: the window's neighbours reach to the GOPs around it.
        {"long GOPs", twoClips(clip(0, 6, 150, 50), clip(0, 6, 150, 50), -1, 1),
         "copy 0-100 clip 1 from 0\nrender 100-200\ncopy 200-300 clip 2 from 50\n"},
        // A source shorter than its clip holds its last picture: that is rendered.
        {"held last picture", twoClips(clip(0, 6, 140, 25), clip(0, 6, 150, 25), 0, 1),
         "copy 0-140 clip 1 from 0\nrender 140-175\ncopy 175-300 clip 2 from 25\n"},
        // A window after the cut shows the first clip's further material unblended.
        // Its sound starts 10 ms before its first picture, which the renderer
        // holds back a picture: the copies follow it.
        {"picture after the sound", twoClips(delayed(clip(0, 6, 150, 25), 0.01), clip(0, 6, 150, 25), -1, 1),
         "render 0-1\ncopy 1-101 clip 1 from 0\nrender 101-175\ncopy 175-300 clip 2 from 25\n"},
        // The GOP the window cuts is copied up to the last place it can stop before the window.
        {"GOP cut short by the window",
         twoClips(stoppable(clip(0, 6, 150, 50), 50, 5), stoppable(clip(0, 6, 150, 50), 50, 5), -1, 1),
         "copy 0-121 clip 1 from 0\nrender 121-200\ncopy 200-300 clip 2 from 50\n"},
        {"handle after the cut", twoClips(clip(0, 4, 150, 25), clip(0, 4, 150, 25), 1, 2),
         "copy 0-125 clip 1 from 0\nrender 125-150\ncopy 150-200 clip 2 from 50\n"},
    };
    for (const Case& c : cases) {
        const engine::SmartPlan plan = engine::makeSmartPlan(c.input);
        EXPECT_EQ(plan.describe(), c.segments) << c.name;
    }
}

TEST(SourceScan, CopyMayStopWhereEverythingDecodedHasBeenShown) {
    struct Case {
        const char* name;
        std::vector<int64_t> decodeOrder;  // each packet's picture; IDRs marked by the cut points
        std::vector<int64_t> cutPoints;
        std::vector<int64_t> ends;
    };
    const Case cases[] = {
        {"no B-frames", {0, 1, 2, 3}, {0}, {1, 2, 3, 4}},
        {"two B-frames per P", {0, 3, 1, 2, 6, 4, 5}, {0}, {1, 4, 7}},
        {"B-pyramid", {0, 4, 2, 1, 3, 8, 6, 5, 7}, {0}, {1, 5, 9}},
        {"second GOP restarts the count", {0, 2, 1, 3, 5, 4}, {0, 3}, {1, 3, 4, 6}},
        {"packets before the first cut point", {1, 0, 2, 4, 3}, {2}, {3, 5}},
    };
    for (const Case& c : cases) {
        std::vector<engine::ScannedPacket> packets;
        for (int64_t picture : c.decodeOrder) {
            engine::ScannedPacket p;
            p.picture = picture;
            p.idr = std::find(c.cutPoints.begin(), c.cutPoints.end(), picture) != c.cutPoints.end();
            packets.push_back(p);
        }
        EXPECT_EQ(engine::findCopyEnds(packets, c.cutPoints), c.ends) << c.name;
    }
}

TEST(SmartPlan, WithoutTransitionCutsAtTheJoin) {
    PlanInput in = twoClips(clip(0, 3, 75, 25), clip(0.2, 2.8, 75, 25), 0, 0);
    in.window = false;
    const engine::SmartPlan plan = engine::makeSmartPlan(in);
    EXPECT_EQ(plan.describe(), "copy 0-75 clip 1 from 0\nrender 75-95\ncopy 95-145 clip 2 from 25\n");
    EXPECT_EQ(plan.copiedPictures(), 125);
}

TEST(SmartPlan, RefusedClipIsRenderedWholeAndSaysWhy) {
    PlanInput in = twoClips(clip(0, 6, 150, 25), clip(0, 6, 150, 25), -1, 1);
    in.clips[1].refusal = "its size 320x240 is not the output's 160x120";
    const engine::SmartPlan plan = engine::makeSmartPlan(in);
    EXPECT_EQ(plan.describe(), "copy 0-125 clip 1 from 0\nrender 125-300\n");
    ASSERT_EQ(plan.clips.size(), 2u);
    EXPECT_TRUE(plan.clips[0].copied);
    EXPECT_EQ(plan.clips[0].copiedPictures, 125);
    EXPECT_FALSE(plan.clips[1].copied);
    EXPECT_EQ(plan.clips[1].reason, "re-encoded: its size 320x240 is not the output's 160x120");
}

TEST(SmartPlan, ClipWithoutWholeGopIsReencoded) {
    // One IDR at the very start and a trimmed start: nothing closed to copy.
    PlanInput in = twoClips(clip(0.5, 2, 150, 1000), clip(0, 6, 150, 25), -1, 1);
    const engine::SmartPlan plan = engine::makeSmartPlan(in);
    EXPECT_FALSE(plan.clips[0].copied);
    EXPECT_NE(plan.clips[0].reason.find("no whole GOP"), std::string::npos) << plan.clips[0].reason;
    EXPECT_TRUE(plan.clips[1].copied);
    // Segments cover every picture once, in order.
    int64_t at = 0;
    for (const auto& s : plan.segments) {
        EXPECT_EQ(s.begin, at);
        at = s.end;
    }
    EXPECT_EQ(at, in.outputPictures);
}

TEST(SmartPlan, CopyRefusalNamesTheDifference) {
    engine::OutputNeeds out;
    out.codec = "h264";
    out.copyableContainer = true;
    out.width = 160;
    out.height = 120;
    out.rateNum = 25;
    engine::StreamFacts good;
    good.codec = "h264";
    good.width = 160;
    good.height = 120;
    good.rateNum = 25;
    good.constantRate = true;
    good.pixelFormat = "yuv420p";
    EXPECT_EQ(engine::copyRefusal(good, out), "");

    struct Case {
        const char* expected;
        void (*change)(engine::StreamFacts&, engine::OutputNeeds&);
    };
    const Case cases[] = {
        {"still picture", [](auto& s, auto&) { s.still = true; }},
        {"H.264 into .mov, .mp4 and .mkv, MPEG-2 into .mpg and MPEG-4 Part 2 into .avi only",
         [](auto&, auto& o) { o.copyableContainer = false; }},
        {"its codec h264 is not the output's mpeg4", [](auto&, auto& o) { o.codec = "mpeg4"; }},
        {"codec hevc", [](auto& s, auto&) { s.codec = "hevc"; }},
        {"size 320x240",
         [](auto& s, auto&) {
             s.width = 320;
             s.height = 240;
         }},
        {"frame rate 30", [](auto& s, auto&) { s.rateNum = 30; }},
        {"not evenly spaced", [](auto& s, auto&) { s.constantRate = false; }},
        {"pixel format yuv444p", [](auto& s, auto&) { s.pixelFormat = "yuv444p"; }},
        {"not square (aspect 4:3)",
         [](auto& s, auto&) {
             s.sarNum = 4;
             s.sarDen = 3;
         }},
        {"rotated by 90", [](auto& s, auto&) { s.rotation = 90; }},
        {"interlaced", [](auto& s, auto&) { s.interlaced = true; }},
        {"colour matrix", [](auto& s, auto&) { s.colourMatches = false; }},
        {"GOPs are open", [](auto& s, auto&) { s.streamProblem = "its GOPs are open"; }},
    };
    for (const Case& c : cases) {
        engine::StreamFacts s = good;
        engine::OutputNeeds o = out;
        c.change(s, o);
        EXPECT_NE(engine::copyRefusal(s, o).find(c.expected), std::string::npos)
            << c.expected << " / " << engine::copyRefusal(s, o);
    }
    engine::StreamFacts square = good;
    square.sarNum = square.sarDen = 1;
    EXPECT_EQ(engine::copyRefusal(square, out), "");
}

TEST(H264Units, ParameterSetsKeepTheirIdsThroughAnAvcC) {
    using namespace engine::h264;
    // SPS id 0 and 3 (ue(3) = 00100), PPS id 0 and 3, as x264 writes them.
    const NalUnit sps0{kSps, {0x67, 0x64, 0x00, 0x0b, 0xac, 0xd9}};
    const NalUnit sps3{kSps, {0x67, 0x64, 0x00, 0x0b, 0x22, 0xcd, 0x94}};
    const NalUnit pps0{kPps, {0x68, 0xeb, 0xe3, 0xcb}};
    const NalUnit pps3{kPps, {0x68, 0x21, 0x2f, 0x8f}};
    EXPECT_EQ(parameterSetId(sps0), 0);
    EXPECT_EQ(parameterSetId(sps3), 3);
    EXPECT_EQ(parameterSetId(pps0), 0);
    EXPECT_EQ(parameterSetId(pps3), 3);

    const Bytes record = makeAvcC({sps3, sps0}, {pps3, pps0});
    AvcConfig config;
    ASSERT_TRUE(parseAvcC(record.data(), record.size(), config));
    EXPECT_EQ(config.lengthSize, 4);
    ASSERT_EQ(config.sps.size(), 2u);
    ASSERT_EQ(config.pps.size(), 2u);
    EXPECT_EQ(config.sps[1].bytes, sps0.bytes);
    EXPECT_EQ(config.pps[0].bytes, pps3.bytes);
    EXPECT_EQ(record[1], 0x64);  // profile of the first SPS

    // Annex B in, lengths out, and back.
    const Bytes annexB = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x0b, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
    std::vector<NalUnit> units = splitAnnexB(annexB.data(), annexB.size());
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1].type, kIdrSlice);
    EXPECT_EQ(units[1].bytes, (Bytes{0x65, 0x88, 0x84}));
    const Bytes framed = joinLengthPrefixed(units);
    std::vector<NalUnit> again;
    ASSERT_TRUE(splitLengthPrefixed(framed.data(), framed.size(), 4, again));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].bytes, units[0].bytes);
    EXPECT_FALSE(splitLengthPrefixed(framed.data(), framed.size() - 1, 4, again));
}

}  // namespace

// The plan of a smart save: which stretches of the output are the sources'
// compressed pictures copied unchanged, and which are rendered and encoded.
// Plain values only, made from numbers (clip times, the transition window,
// each source's cut points), so a plan can be printed and tested alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// What a source's video stream is, as far as copying its pictures goes.
struct StreamFacts {
    bool still = false;
    std::string codec;             // libavcodec's name: "h264", "mpeg2video", ...
    int width = 0, height = 0;     // coded size, before rotation
    int rateNum = 0, rateDen = 1;  // frame rate
    bool constantRate = false;     // one packet per picture, evenly spaced
    std::string pixelFormat;       // "yuv420p", ...
    int sarNum = 0, sarDen = 1;    // 0/1 when unknown
    int rotation = 0;              // degrees
    bool mirrored = false;         // shown flipped (after or before a turn)
    bool interlaced = false;
    bool colourMatches = true;  // its matrix and range are the output's
    std::string streamProblem;  // a fault found in its packets, empty when none
};

// What the output needs.
struct OutputNeeds {
    std::string codec;  // the output encoder's codec name, "h264" for libx264
    bool copyableContainer = false;
    int width = 0, height = 0;
    int rateNum = 0, rateDen = 1;
    std::string pixelFormat = "yuv420p";
};

// Why the clip's pictures cannot be copied into the output, or empty when they can.
std::string copyRefusal(const StreamFacts& source, const OutputNeeds& output);

// One video clip as the plan sees it.
struct PlanClip {
    double start = 0.0;              // seconds into its source
    double length = 0.0;             // end - start
    std::string refusal;             // why it cannot be copied; empty when it can
    int64_t sourcePictures = 0;      // pictures in the source, numbered in showing order from 0
    std::vector<int64_t> cutPoints;  // pictures where a closed run of pictures begins (each IDR)
    // Pictures inside a GOP where a copy from its cut point may stop short:
    // the packets up to there in decode order show exactly the pictures
    // before it, so nothing copied needs a picture left out. Ascending.
    std::vector<int64_t> copyEnds;
    // Its keyframes after the first leave pictures to the GOP before them,
    // so its first picture is the only place a copy can begin.
    bool openGops = false;
    // Pictures decoded after a cut point may be shown before it (HEVC's
    // leading pictures): a copy then stops only at one of copyEnds.
    bool leadingPictures = false;
    // When its first picture is due, in seconds from the file's start (the
    // earlier of its picture and its sound): a program stream's sound often
    // starts a little before its pictures, and the renderer keeps them apart.
    double firstPicture = 0.0;
};

struct PlanInput {
    int rateNum = 25, rateDen = 1;  // output frame rate
    int64_t outputPictures = 0;
    std::vector<PlanClip> clips;
    bool window = false;                                   // a transition between clips 1 and 2
    double windowStart = 0.0, windowEnd = 0.0, cut = 0.0;  // seconds on the output
};

struct PlanSegment {
    enum class Kind { Copy, Render };
    Kind kind = Kind::Render;
    int64_t begin = 0, end = 0;  // output pictures [begin, end)
    int clip = -1;               // Copy: the clip whose packets are copied
    int64_t sourceBegin = 0;     // Copy: the source picture shown at `begin` (an IDR)
};

struct ClipChoice {
    bool copied = false;
    int64_t copiedPictures = 0;
    std::string reason;  // one line for the user
};

struct SmartPlan {
    std::vector<PlanSegment> segments;  // in output order, covering every picture
    std::vector<ClipChoice> clips;      // one per video clip

    bool copiesAnything() const;
    int64_t copiedPictures() const;
    // One line per segment, for logs and tests.
    std::string describe() const;
};

SmartPlan makeSmartPlan(const PlanInput& input);

// The source picture that output picture `index` shows unblended, or -1 when
// it shows none one-to-one (blended, held, black, another clip). `clip` is
// set to the clip it belongs to. Follows the renderer's choice of pictures.
int64_t sourcePictureAt(const PlanInput& input, int64_t index, int& clip);

}  // namespace engine

/*
 * Plans a smart save over the output's pictures: which ranges are copied as packets from a source
 * clip and which are rendered. sourcePictureAt maps each output picture to a clip and a source
 * picture. makeSmartPlan joins pictures that advance one to one into runs, copies each run's span
 * between usable cut points, and fills every gap with a render segment. Clips refused by
 * copyRefusal are only rendered, and each clip gets a reason line.
 */
#include "smart/SmartPlan.h"

#include "engine/FrameRate.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace engine {

namespace {

constexpr double kTimeSlack = 1e-3;  // seconds; the renderer shows a picture due this much later

std::string sizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

std::string rateText(int num, int den) { return FrameRate(num, den).text(); }

}  // namespace

// Returns the first mismatch in a fixed order of checks. When all checks pass it returns the
// stream's own problem, so an empty result leaves the clip copyable.
std::string copyRefusal(const StreamFacts& s, const OutputNeeds& o) {
    if (s.still) return "it is a still picture";
    if (!o.copyableContainer)
        return "copying pictures is done for H.264 into .mov, .mp4 and .mkv, MPEG-2 into .mpg and MPEG-4 Part 2 "
               "into .avi only";
    if (s.codec != o.codec) return "its codec " + s.codec + " is not the output's " + o.codec;
    if (s.width != o.width || s.height != o.height)
        return "its size " + sizeText(s.width, s.height) + " is not the output's " + sizeText(o.width, o.height);
    // Rates are compared by cross-multiplying in 64 bits, so 30000/1001 and 60000/2002 count as
    // equal.
    if (static_cast<int64_t>(s.rateNum) * o.rateDen != static_cast<int64_t>(o.rateNum) * s.rateDen)
        return "its frame rate " + rateText(s.rateNum, s.rateDen) + " is not the output's " +
               rateText(o.rateNum, o.rateDen);
    if (!s.constantRate) return "its pictures are not evenly spaced one packet each";
    if (s.pixelFormat != o.pixelFormat)
        return "its pixel format " + s.pixelFormat + " is not the output's " + o.pixelFormat;
    if (s.sarNum != 0 && s.sarNum != s.sarDen)
        return "its pixels are not square (aspect " + std::to_string(s.sarNum) + ":" + std::to_string(s.sarDen) + ")";
    if (s.mirrored) return "it is shown mirrored (its display matrix flips it)";
    if (s.rotation != 0) return "it is shown rotated by " + std::to_string(s.rotation) + " degrees";
    if (s.interlaced) return "it is interlaced";
    if (!s.colourMatches) return "its colour matrix or range is not the output's";
    return s.streamProblem;
}

// Returns -1 with clip -1 when there are no clips or the picture lies in the window. It returns -1
// with the clip set for a held first or last picture.
int64_t sourcePictureAt(const PlanInput& in, int64_t index, int& clip) {
    clip = -1;
    if (in.clips.empty()) return -1;
    const double t = static_cast<double>(index) * in.rateDen / in.rateNum;
    std::vector<double> begins;
    double begin = 0.0;
    for (const PlanClip& c : in.clips) {
        begins.push_back(begin);
        begin += c.length;
    }
    if (in.window && t >= in.windowStart && t < std::max(in.windowEnd, in.cut)) return -1;  // blended or borrowed
    // Before the window, every picture comes from the first clip, whatever the clip lengths say.
    if (in.window && t < in.windowStart) {
        clip = 0;
    } else {
        size_t i = 0;
        while (i + 1 < in.clips.size() && t >= begins[i + 1]) ++i;
        clip = static_cast<int>(i);
    }
    const PlanClip& c = in.clips[clip];
    const double sourceTime = c.start + (t - begins[clip]);
    const double rate = static_cast<double>(in.rateNum) / in.rateDen;
    // Example at 25/1: index 50 gives t = 2.0 s. With clips of 1.5 s and 3 s this lands 0.5 s into
    // clip 1, so a start of 10 s and firstPicture 0 give floor((10.5 + 0.001) * 25) = 262. The
    // slack keeps a time a hair short of a picture from flooring to the one before.
    const auto picture = static_cast<int64_t>(std::floor((sourceTime - c.firstPicture + kTimeSlack) * rate));
    if (picture < 0 || picture >= c.sourcePictures) return -1;  // a held first or last picture
    return picture;
}

SmartPlan makeSmartPlan(const PlanInput& in) {
    SmartPlan plan;
    plan.clips.resize(in.clips.size());
    std::vector<PlanSegment> copies;

    // Runs of output pictures that show one clip's source pictures one to one.
    struct Run {
        int clip;
        int64_t begin, end, sourceBegin;
    };
    std::vector<Run> runs;
    // Example: outputs 10 to 14 showing source pictures 100 to 104 of one clip form the run {clip,
    // 10, 15, 100}. If output 15 then shows 106, a new run starts there.
    for (int64_t i = 0; i < in.outputPictures; ++i) {
        int clip = -1;
        const int64_t picture = sourcePictureAt(in, i, clip);
        if (picture < 0 || !in.clips[clip].refusal.empty()) continue;
        if (!runs.empty() && runs.back().clip == clip && runs.back().end == i &&
            runs.back().sourceBegin + (i - runs.back().begin) == picture) {
            runs.back().end = i + 1;
        } else {
            runs.push_back({clip, i, i + 1, picture});
        }
    }
    // In each run, the whole closed GOPs: from a cut point to a later one
    // (or the end of the source).
    for (const Run& run : runs) {
        const PlanClip& c = in.clips[run.clip];
        // `last` is one past the run's final source picture. Example: a run over source 100 to 159
        // (last 160) with cut points 90, 120 and 150 and no leading pictures gives from 120 and to
        // 150, so the copy covers outputs run.begin + 20 to run.begin + 50.
        const int64_t first = run.sourceBegin, last = run.sourceBegin + (run.end - run.begin);
        int64_t from = -1, to = -1;
        for (int64_t cut : c.cutPoints)
            if (cut >= first && cut <= last && from < 0) from = cut;
        // With leading pictures no later cut point ends the copy; only the source's end or a
        // listed copy end can.
        for (int64_t cut : c.cutPoints)
            if (cut <= last && cut > from && !c.leadingPictures) to = cut;
        if (c.sourcePictures <= last && c.sourcePictures > from) to = c.sourcePictures;
        // The GOP that runs past the run's end is copied up to where it can stop.
        for (int64_t end : c.copyEnds)
            if (end <= last && end > from && end > to) to = end;
        if (from < 0 || to <= from) continue;
        copies.push_back(
            {PlanSegment::Kind::Copy, run.begin + (from - first), run.begin + (to - first), run.clip, from});
        plan.clips[run.clip].copiedPictures += to - from;
    }

    // Copies arrive in output order because runs are built by ascending output picture. Each gap
    // before a copy, and the gap after the last one, becomes one render segment. For example, 100
    // output pictures with one copy over 20 to 58 give render 0-20, copy 20-58, render 58-100.
    int64_t at = 0;
    auto renderUntil = [&](int64_t end) {
        if (end > at) plan.segments.push_back({PlanSegment::Kind::Render, at, end, -1, 0});
        at = std::max(at, end);
    };
    for (const PlanSegment& copy : copies) {
        renderUntil(copy.begin);
        plan.segments.push_back(copy);
        at = copy.end;
    }
    renderUntil(in.outputPictures);

    for (size_t k = 0; k < in.clips.size(); ++k) {
        ClipChoice& choice = plan.clips[k];
        choice.copied = choice.copiedPictures > 0;
        // A refusal outranks open GOPs, which only explain a clip that had nothing copied.
        if (!in.clips[k].refusal.empty()) choice.reason = "re-encoded: " + in.clips[k].refusal;
        else if (!choice.copied && in.clips[k].openGops)
            choice.reason = "re-encoded: its GOPs are open (no keyframe to cut at after the first)";
        else if (!choice.copied)
            choice.reason = "re-encoded: no whole GOP of it lies inside its trims and outside the transition";
        else
            choice.reason = "copied " + std::to_string(choice.copiedPictures) +
                            " pictures unchanged; encoded only around its trims and the transition";
    }
    return plan;
}

bool SmartPlan::copiesAnything() const { return copiedPictures() > 0; }

// Equals the sum of the clips' copiedPictures, since each copy segment adds its own length to its
// clip.
int64_t SmartPlan::copiedPictures() const {
    int64_t n = 0;
    for (const PlanSegment& s : segments)
        if (s.kind == PlanSegment::Kind::Copy) n += s.end - s.begin;
    return n;
}

std::string SmartPlan::describe() const {
    std::ostringstream out;
    for (const PlanSegment& s : segments) {
        if (s.kind == PlanSegment::Kind::Copy)
            out << "copy " << s.begin << "-" << s.end << " clip " << s.clip + 1 << " from " << s.sourceBegin << "\n";
        else out << "render " << s.begin << "-" << s.end << "\n";
    }
    return out.str();
}

}  // namespace engine

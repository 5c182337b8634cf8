/*
 * Splits the movie's sound into a grid of frames and marks each frame as either copied from one
 * clip's source frame or encoded. planOnGrid walks the frames in order and merges neighbours into
 * SoundRuns. A frame joins a copy run only when its source frame follows the previous one in the
 * same clip. For each clip it keeps the number of copied frames and one note saying why its sound
 * was or was not copied. makeSoundPlan either uses the fixed priming it is given or builds one
 * plan per candidate priming and keeps the one that copies the most frames.
 */
#include "smart/SoundPlan.h"

#include <algorithm>
#include <sstream>

namespace engine {

namespace {

// The remainder always falls in 0..m-1, even for negative a: floorMod(-3, 1152) is 1149, where %
// alone gives -3.
int64_t floorMod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

// The primings that put a copyable clip's frames on the output's grid, in
// the clips' order: at least one frame, as the first frame a decoder gives
// is half a block.
std::vector<int64_t> primingsToTry(const SoundPlanInput& in) {
    std::vector<int64_t> primings;
    for (const SoundSpan& span : in.spans) {
        const SoundSourceFacts& facts = in.clips[span.clip];
        if (!facts.refusal.empty() || span.end - span.begin < 2 * in.frame) continue;
        // This priming puts the span's source frames on the grid: with frame 1152 and sourceOffset
        // - firstFrame = 500, the priming is 1152 + 500 = 1652.
        const int64_t priming = in.frame + floorMod(span.sourceOffset - facts.firstFrame, in.frame);
        if (std::find(primings.begin(), primings.end(), priming) == primings.end()) primings.push_back(priming);
    }
    if (primings.empty()) primings.push_back(in.frame);
    return primings;
}

SoundPlan planOnGrid(const SoundPlanInput& in, int64_t priming) {
    SoundPlan plan;
    const int64_t f = in.frame;
    plan.frame = in.frame;
    plan.samples = in.samples;
    plan.priming = priming;
    // Rounds up so the last partial frame is still counted: 10000 samples with priming 1152 and f
    // 1152 gives ceil(11152 / 1152) = 10 frames.
    plan.frames = in.samples <= 0 ? 0 : (in.samples + plan.priming + f - 1) / f;
    plan.copiedFrames.assign(in.clips.size(), 0);
    std::vector<bool> offGrid(in.clips.size(), false), leansBack(in.clips.size(), false);
    std::vector<int64_t> offBy(in.clips.size(), 0);

    auto sourceFrameFor = [&](int64_t j, int& clip) -> int64_t {
        // Block j, less what lies past the movie's end: no frame follows to overlap it there.
        const int64_t from = plan.heardFrom(j), blockFrom = from + in.blockStart;
        const int64_t blockTo = blockFrom + in.blockLength, to = std::min(blockTo, in.samples);
        for (const SoundSpan& span : in.spans) {
            if (blockFrom < span.begin || to > span.end) continue;
            const SoundSourceFacts& facts = in.clips[span.clip];
            if (!facts.refusal.empty()) return -1;
            const int64_t off = floorMod(from + span.sourceOffset - facts.firstFrame, f);
            if (off != 0) {
                offGrid[span.clip] = true;
                // Keeps the nearest signed distance for the note: with f 1152, an off of 1000 is
                // reported as -152.
                offBy[span.clip] = off <= f / 2 ? off : off - f;
                return -1;
            }
            // Because off is 0 here, the value is an exact multiple of f, so truncating division
            // is exact even when it is negative.
            const int64_t i = (from + span.sourceOffset - facts.firstFrame) / f;
            // Where its block reaches into the next frame's, that frame must exist too.
            if (i < 0 || i + (in.overlapsNext && blockTo <= to ? 1 : 0) >= facts.frames) return -1;
            clip = static_cast<int>(span.clip);
            return i;
        }
        return -1;
    };

    for (int64_t j = 0; j < plan.frames; ++j) {
        int clip = -1;
        int64_t i = sourceFrameFor(j, clip);
        SoundRun* last = plan.runs.empty() ? nullptr : &plan.runs.back();
        const bool continues = last && last->copy && last->clip == clip && last->sourceFrame + (j - last->begin) == i;
        // Only the first frame of a new copy run must stand alone. Frames inside a run take their
        // borrowed bits from frames that are copied with them.
        if (i >= 0 && !continues) {
            const std::vector<bool>& alone = in.clips[static_cast<size_t>(clip)].standsAlone;
            if (!alone.empty() && !alone[static_cast<size_t>(i)]) {
                leansBack[static_cast<size_t>(clip)] = true;
                i = -1;
            }
        }
        const bool copy = i >= 0;
        // Encoded frames always merge into the run before them, but copied frames merge only while
        // they stay contiguous in the same clip.
        if (last && last->copy == copy && (!copy || continues)) {
            last->end = j + 1;
        } else {
            plan.runs.push_back(SoundRun{copy, j, j + 1, clip, copy ? i : 0});
        }
        if (copy) ++plan.copiedFrames[clip];
    }

    plan.notes.resize(in.clips.size());
    for (size_t k = 0; k < in.clips.size(); ++k) {
        if (!in.clips[k].refusal.empty()) plan.notes[k] = "sound re-encoded: " + in.clips[k].refusal;
        else if (plan.copiedFrames[k] > 0)
            plan.notes[k] = "sound: " + std::to_string(plan.copiedFrames[k]) + " frames copied unchanged";
        else if (leansBack[k])
            plan.notes[k] =
                "sound re-encoded: where it is heard unchanged, its frames take bits from the frames "
                "before them";
        else if (offGrid[k])
            plan.notes[k] = "sound re-encoded: its frames fall " + std::to_string(offBy[k]) +
                            " samples off the movie's, and the file states one offset for the whole sound";
        else plan.notes[k] = "sound re-encoded: none of it is heard unchanged for a whole frame";
    }
    return plan;
}

}  // namespace

SoundPlan makeSoundPlan(const SoundPlanInput& in) {
    if (!in.freePriming) return planOnGrid(in, in.fixedPriming);
    // Clips joined end to end rarely share a grid: the one whose frames
    // copy the most sets it (the earliest of equals), the others are encoded.
    const std::vector<int64_t> primings = primingsToTry(in);
    SoundPlan best = planOnGrid(in, primings.front());
    // The comparison is strict, so when two primings copy the same number of frames the earlier
    // one wins.
    for (size_t k = 1; k < primings.size(); ++k) {
        SoundPlan plan = planOnGrid(in, primings[k]);
        if (plan.copied() > best.copied()) best = std::move(plan);
    }
    return best;
}

bool SoundPlan::copiesAnything() const { return copied() > 0; }

int64_t SoundPlan::copied() const {
    int64_t n = 0;
    for (int64_t c : copiedFrames) n += c;
    return n;
}

std::string SoundPlan::describe() const {
    std::ostringstream out;
    out << "priming " << priming << "\n";
    for (const SoundRun& r : runs) {
        if (r.copy)
            out << "copy " << r.begin << "-" << r.end << " clip " << r.clip << " from " << r.sourceFrame << "\n";
        else out << "encode " << r.begin << "-" << r.end << "\n";
    }
    return out.str();
}

}  // namespace engine

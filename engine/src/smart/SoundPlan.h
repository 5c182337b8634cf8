// The plan of a smart save's sound: which of the output's sound frames are
// a source's compressed frames copied unchanged and which are encoded.
// Plain numbers only, so a plan can be printed and tested alone.
//
// The output's frames lie on one grid: frame j is heard from sample
// j * frame - priming of the composition. A codec with overlapping
// transforms (AAC) builds each frame's sound from its own block and the one
// before it, and block j spans two frames' worth of samples from where
// frame j is heard. A source frame can therefore stand in for output frame j
// only when the source's grid falls on the output's there and the whole of
// its block is that source's sound unchanged: its neighbours, copied or
// encoded from the same samples, then overlap with it as they did in the
// source. A filterbank codec (MP2) has no overlap to finish, but each frame's
// subband samples are filtered from a window of sound reaching past the
// frame's own: the same rule holds with that window as the block. MP3
// frames may take bits from the frames before them (its bit reservoir): a
// copied run may start only at a frame that takes none, and every later one
// then takes its bits from the run's own frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// The sound under one video clip, as far as copying its frames goes.
struct SoundSourceFacts {
    std::string refusal;     // why its frames cannot be copied; empty when they can
    int64_t firstFrame = 0;  // where its first frame is heard, in its own samples (negative: priming)
    int64_t frames = 0;
    // MP3: by frame, whether it takes no bits from the frames before it.
    // Empty: every frame stands alone.
    std::vector<bool> standsAlone;
};

// Stretches of the composition that are one source's sound unchanged.
struct SoundSpan {
    size_t clip = 0;             // the video clip the sound plays under
    int64_t begin = 0, end = 0;  // composition samples
    int64_t sourceOffset = 0;    // source sample = composition sample + sourceOffset
};

struct SoundPlanInput {
    int frame = 1024;          // samples per compressed frame
    int64_t samples = 0;       // the composition's length
    bool freePriming = false;  // the container states the priming (an edit list), so the grid may move
    int64_t fixedPriming = 0;  // the priming when it may not
    // The sound a frame's coded samples are made from, from where it is
    // heard; `overlapsNext`: the next frame's block finishes its sound.
    int64_t blockStart = 0;
    int64_t blockLength = 2048;
    bool overlapsNext = true;
    std::vector<SoundSourceFacts> clips;  // by video clip
    std::vector<SoundSpan> spans;
};

struct SoundRun {
    bool copy = false;
    int64_t begin = 0, end = 0;  // output frames [begin, end)
    int clip = -1;               // copy: whose frames
    int64_t sourceFrame = 0;     // copy: the source frame at `begin`
};

struct SoundPlan {
    int frame = 1024;
    int64_t priming = 0;  // samples before the composition's first, heard from frame 0
    int64_t frames = 0;
    int64_t samples = 0;                // the composition's length
    std::vector<SoundRun> runs;         // in output order, covering every frame
    std::vector<int64_t> copiedFrames;  // by video clip
    std::vector<std::string> notes;     // by video clip: what became of its sound, one phrase

    bool copiesAnything() const;
    int64_t copied() const;
    // Where output frame j is heard from, in composition samples.
    int64_t heardFrom(int64_t j) const { return j * frame - priming; }
    std::string describe() const;
};

SoundPlan makeSoundPlan(const SoundPlanInput& input);

}  // namespace engine

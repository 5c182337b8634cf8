// A smart save's sound when some of it is copied: the sources' compressed
// frames where the plan copies them, and between them stretches encoded
// from the composed sound, each begun a few frames early so its frames
// overlap with the copied ones as the source's own did.
#pragma once

#include "common/FfmpegRaii.h"
#include "engine/Timeline.h"
#include "output/MovieWriter.h"
#include "output/OutputProfile.h"
#include "output/SoundThread.h"
#include "smart/SmartCheck.h"
#include "smart/SoundPlan.h"

#include <optional>
#include <string>
#include <vector>

namespace engine {

// An encoder for the output's sound, set up as the save's own. Throws EngineError.
CodecContextPtr openSoundEncoder(const OutputProfile& profile);

// What the sound file `path` offers for copying into a movie whose sound
// `encoder` makes. Never throws: what it cannot use is its refusal.
SoundSourceFacts scanSound(const std::string& path, const AVCodecContext* encoder, const AbortFlag* abort);

class SoundCopier {
public:
    // `paths`: the file whose frames each video clip's copied runs take.
    // Runs on its own thread from here; the writer takes its packets as a
    // SoundWorker's.
    SoundCopier(const SoundPlan& plan, std::vector<std::string> paths, const Timeline& timeline,
                const OutputProfile& profile, MovieWriter& writer, double seconds, const AbortFlag* abort);
    ~SoundCopier();
    SoundCopier(const SoundCopier&) = delete;
    SoundCopier& operator=(const SoundCopier&) = delete;

    // Waits for the sound to be written. Throws its EngineError.
    void finish();
    // Each sound packet as written (after finish()), for the read-back.
    const std::vector<WrittenPacket>& written() const { return written_; }

private:
    struct Reader;
    void writeAll();
    void copyRun(const SoundRun& run, Reader& reader);
    // Returns how many frames of the copied run `next` it encoded too.
    int64_t encodeRun(const SoundRun& run, const SoundRun* next, Reader* nextReader);
    void put(AVPacket* packet, int64_t frame, bool copied);

    const SoundPlan& plan_;
    std::vector<std::string> paths_;
    const Timeline& timeline_;
    const OutputProfile& profile_;
    MovieWriter& writer_;
    double seconds_;
    const AbortFlag* abort_;
    std::vector<WrittenPacket> written_;
    SoundThread thread_;  // last: stops before the rest goes
};

}  // namespace engine

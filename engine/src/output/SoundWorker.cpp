#include "output/SoundWorker.h"

#include <algorithm>
#include <vector>

namespace engine {

SoundWorker::SoundWorker(const Timeline& timeline, MovieWriter& writer, double seconds, const AbortFlag* abort)
    : audio_(timeline, writer.sampleRate(), writer.channels(), seconds, abort), writer_(writer), thread_(writer) {
    thread_.start([this] { encodeAll(); });
}

SoundWorker::~SoundWorker() = default;

void SoundWorker::finish() { thread_.finish(); }

void SoundWorker::encodeAll() {
    const int frame = writer_.audioFrameSize();
    std::vector<std::vector<float>> samples(writer_.channels(), std::vector<float>(frame));
    std::vector<float*> planes;
    for (auto& s : samples) planes.push_back(s.data());
    // What the codec's priming displaces at the start is made up for with
    // silence at the end, so the sound lasts as long as the pictures.
    int64_t silence = writer_.audioLeadIn();
    for (int64_t skip = silence; skip > 0;) {
        const int n = audio_.next(static_cast<int>(std::min<int64_t>(skip, frame)), planes.data());
        if (n <= 0) break;
        skip -= n;
    }
    for (;;) {
        if (thread_.stopped()) return;
        // Whole encoder frames: only the very last one may be short.
        int n = audio_.next(frame, planes.data());
        if (n < frame && silence > 0) {
            const int added = static_cast<int>(std::min<int64_t>(frame - n, silence));
            for (float* plane : planes) std::fill(plane + n, plane + n + added, 0.0f);
            n += added;
            silence -= added;
        }
        if (n <= 0) break;
        writer_.writeAudio(planes.data(), n);
    }
    writer_.finishAudio();
}

}  // namespace engine

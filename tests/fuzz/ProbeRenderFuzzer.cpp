// libFuzzer target: a file of arbitrary bytes is probed, added to both
// tracks and its first second rendered (pictures and sound) through the
// same composition code a preview and a save use. Anything but a clean
// refusal (EngineError) or a rendered second is a finding.
#include "compose/AudioComposer.h"
#include "compose/VideoComposer.h"
#include "engine/EngineError.h"
#include "engine/Probe.h"
#include "engine/Timeline.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One scratch file per fuzzing process; the engine opens only local files.
const std::string& scratchPath() {
    static const std::string path = "/tmp/splicora-fuzz-" + std::to_string(getpid()) + ".bin";
    return path;
}

bool writeScratch(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void renderFirstSecond(const std::string& path) {
    engine::Timeline t;
    t.output.width = 64;
    t.output.height = 48;
    t.output.frameRate = 10;
    const bool video = t.addVideoClip(path, 0, 1, engine::ResizeMode::Fit);
    const bool audio = t.addAudioClip(path, 0, 1);
    if (!video && !audio) return;
    engine::VideoComposer pictures(t, 64, 48, AVRational{10, 1}, nullptr);
    while (pictures.next()) {}
    engine::AudioComposer sound(t, 8000, 2, 1.0, nullptr);
    std::vector<float> left(800), right(800);
    float* planes[] = {left.data(), right.data()};
    while (sound.next(800, planes) > 0) {}
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    std::atexit([] { std::remove(scratchPath().c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!writeScratch(data, size)) return 0;
    try {
        engine::probeMedia(scratchPath());
        renderFirstSecond(scratchPath());
    } catch (const engine::EngineError&) {
        // A clean refusal with a reason is the wanted outcome for bad bytes.
    }
    return 0;
}

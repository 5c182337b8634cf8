// Helpers shared by the engine tests: running a save to its end, reading
// ffprobe facts as numbers.
#pragma once

#include "Fixtures.h"
#include "QuietEngineLog.h"
#include "engine/SaveJob.h"
#include "engine/Timeline.h"

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

struct SaveOutcome {
    bool started = false;
    int completions = 0;
    std::string error;
    std::vector<double> progress;
};

// Starts a save and waits (up to a minute) for its completion.
inline SaveOutcome saveAndWait(const engine::Timeline& timeline, const std::string& path) {
    SaveOutcome outcome;
    std::mutex m;
    std::condition_variable done;
    engine::SaveJob job;
    engine::SaveCallbacks callbacks;
    callbacks.progress = [&](double d, double total) {
        std::lock_guard<std::mutex> lock(m);
        outcome.progress.push_back(d / total * 100.0);
    };
    callbacks.complete = [&](const std::string& error) {
        std::lock_guard<std::mutex> lock(m);
        outcome.error = error;
        ++outcome.completions;
        done.notify_all();
    };
    outcome.started = job.start(timeline, path, callbacks);
    if (!outcome.started) {
        outcome.error = job.lastError();
        return outcome;
    }
    {
        std::unique_lock<std::mutex> lock(m);
        done.wait_for(lock, std::chrono::seconds(60), [&] { return outcome.completions > 0; });
    }
    job.stop();
    return outcome;
}

inline double number(std::map<std::string, std::string>& facts, const std::string& key) {
    auto it = facts.find(key);
    if (it == facts.end()) return -1.0;
    const std::string& v = it->second;
    auto slash = v.find('/');
    if (slash != std::string::npos) {
        double den = std::atof(v.c_str() + slash + 1);
        return den == 0 ? 0.0 : std::atof(v.substr(0, slash).c_str()) / den;
    }
    return std::atof(v.c_str());
}

// "stream.N.<field>" of the first stream of codec_type, or empty.
inline std::string streamField(std::map<std::string, std::string>& facts, const std::string& type,
                               const std::string& field) {
    for (int i = 0; i < 8; ++i)
        if (facts["stream." + std::to_string(i) + ".codec_type"] == type)
            return facts["stream." + std::to_string(i) + "." + field];
    return {};
}

// Two small clips, output at their size and rate, joined with a transition.
inline engine::Timeline twoClips(const std::string& a, const std::string& b, double lengthEach, int width, int height,
                                 double rate) {
    engine::Timeline t;
    t.output.width = width;
    t.output.height = height;
    t.output.frameRate = rate;
    t.addVideoClip(a, 0, lengthEach, engine::ResizeMode::Stretch);
    t.addVideoClip(b, 0, lengthEach, engine::ResizeMode::Stretch);
    t.addAudioClip(a, 0, lengthEach);
    t.addAudioClip(b, 0, lengthEach);
    return t;
}

// A 160x96 clip whose top half is red and bottom half blue, stored with a
// display rotation of 90 degrees counter-clockwise (shown 96x160, red left).
inline std::string rotatedClip() {
    const std::string upright =
        fixtures::make("halves.mp4",
                       "-f lavfi -i color=c=red:s=160x96:r=25:d=1,drawbox=x=0:y=48:w=160:h=48:color=blue:t=fill "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    return fixtures::make("rotated.mp4", "-i " + fixtures::shellQuote(upright) + " -c copy -metadata:s:v rotate=90");
}

// The sound of a file decoded to mono float at `rate`.
inline std::vector<float> decodeSound(const std::string& path, int rate = 8000) {
    std::string raw;
    fixtures::run("ffmpeg -nostdin -v error -i " + fixtures::shellQuote(path) + " -vn -ac 1 -ar " +
                      std::to_string(rate) + " -f f32le -",
                  &raw);
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

// Root mean square of samples [from, to) seconds.
inline double loudness(const std::vector<float>& s, double from, double to, int rate = 8000) {
    size_t a = static_cast<size_t>(from * rate), b = std::min(s.size(), static_cast<size_t>(to * rate));
    if (b <= a) return -1.0;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / (b - a));
}

}  // namespace enginetest

// Smart saves whose sound is copied: each clip's AAC frames go into the
// movie unchanged (packet hashes against the sources'), placed where a full
// render puts the sound (a chirp in each clip, found by correlation with its
// formula) and joined to the encoded stretches without a click (no sample
// step above the full render's). The plan alone is checked on numbers.
#include "EngineTestSupport.h"
#include "Fixtures.h"
#include "SmartTestSupport.h"
#include "SoundPlan.h"

#include "engine/SmartSave.h"
#include "engine/Transitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;
constexpr double kChirpLength = 0.1;

// A rising chirp from `from` Hz under a raised-cosine envelope: its
// correlation peak is a fraction of a millisecond wide, so it is found to
// the sample, unlike a steady tone.
double chirp(double u, double from) {
    if (u < 0.0 || u >= kChirpLength) return 0.0;
    const double envelope = std::pow(std::sin(kPi * u / kChirpLength), 2.0);
    return 0.5 * envelope * std::sin(2.0 * kPi * (from * u + 20000.0 * u * u));
}

struct Clip {
    const char* name;
    int tone;         // Hz, steady under everything
    double chirpAt;   // seconds into the clip
    double chirpFrom; // Hz
};
const Clip kFirst{"snd_a", 440, 1.0, 500};
const Clip kSecond{"snd_b", 660, 3.0, 800};

// 25 fps H.264 with a keyframe a second, AAC at 48 kHz stereo as the
// output's, `seconds` long: 5.12 s is a whole number of AAC frames.
std::string clipFile(const Clip& c, double seconds) {
    std::ostringstream sound;
    sound << "aevalsrc=0.3*sin(2*PI*" << c.tone << "*t)+0.5*between(t\\," << c.chirpAt << "\\," << c.chirpAt
          << "+0.1)*sin(PI*(t-" << c.chirpAt << ")/0.1)^2*sin(2*PI*(" << c.chirpFrom << "*(t-" << c.chirpAt
          << ")+20000*(t-" << c.chirpAt << ")^2)):s=48000:d=" << seconds;
    std::ostringstream name;
    name << c.name << "_" << seconds << ".mp4";
    return fixtures::make(name.str(), "-f lavfi -i testsrc2=s=160x120:r=25:d=" + std::to_string(seconds) +
                                          " -f lavfi -i " + fixtures::shellQuote(sound.str()) +
                                          " -c:v libx264 -preset veryfast -crf 23 -g 25 -pix_fmt yuv420p"
                                          " -c:a aac -b:a 160k -ac 2 -shortest");
}

int fadeIndex() {
    const auto& list = engine::transitionList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].xfadeName == "fade") return static_cast<int>(i);
    return 0;
}

engine::Timeline joined(const std::string& a, const std::string& b, double seconds, bool copy) {
    engine::Timeline t;
    t.output.width = 160;
    t.output.height = 120;
    t.output.frameRate = 25;
    t.addVideoClip(a, 0, seconds, engine::ResizeMode::Stretch);
    t.addVideoClip(b, 0, seconds, engine::ResizeMode::Stretch);
    t.addAudioClip(a, 0, seconds);
    t.addAudioClip(b, 0, seconds);
    t.addTransition(fadeIndex(), -1, 1);
    t.output.copyUnchanged = copy;
    return t;
}

using smarttest::saved;

std::vector<std::string> soundHashes(const std::string& file) {
    std::string out;
    fixtures::run("ffprobe -v error -select_streams a -show_data_hash MD5 -show_entries packet=data_hash -of csv=p=0 " +
                      fixtures::shellQuote(file),
                  &out);
    std::vector<std::string> hashes;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) hashes.push_back(line);
    return hashes;
}

// Where the chirp starts, in samples: the best match within `slack` seconds of `near`.
long chirpStart(const std::vector<float>& s, double near, double from, double slack = 0.05) {
    const long span = static_cast<long>(kChirpLength * kRate);
    std::vector<double> shape(span);
    for (long i = 0; i < span; ++i) shape[i] = chirp(static_cast<double>(i) / kRate, from);
    long best = -1;
    double bestScore = -1e30;
    for (long at = static_cast<long>((near - slack) * kRate); at <= static_cast<long>((near + slack) * kRate); ++at) {
        if (at < 0 || at + span > static_cast<long>(s.size())) continue;
        double score = 0.0;
        for (long i = 0; i < span; ++i) score += shape[i] * s[at + i];
        if (score > bestScore) bestScore = score, best = at;
    }
    return best;
}

// The largest step from one sample to the next, away from the chirps.
double largestStep(const std::vector<float>& s, const std::vector<double>& chirps) {
    double step = 0.0;
    for (size_t i = 1; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        bool inChirp = false;
        for (double c : chirps) inChirp = inChirp || (t > c - 0.05 && t < c + kChirpLength + 0.05);
        if (!inChirp) step = std::max(step, static_cast<double>(std::fabs(s[i] - s[i - 1])));
    }
    return step;
}

// The loudest 10 ms of difference between two decodes, as a root mean
// square, after the first 25 ms: a full render into .mkv leaves its first
// frame to the encoder's priming.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t window = kRate / 100, n = std::min(a.size(), b.size());
    double worst = 0.0;
    for (size_t from = kRate / 40; from + window <= n; from += window / 2) {
        double sum = 0.0;
        for (size_t i = from; i < from + window; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
        worst = std::max(worst, std::sqrt(sum / window));
    }
    return worst;
}

class CopiedSound : public ::testing::TestWithParam<const char*> {};

TEST_P(CopiedSound, FramesCopiedPlacedAndJoinedCleanly) {
    const std::string extension = GetParam();
    const double seconds = 5.12;
    const std::string a = clipFile(kFirst, seconds), b = clipFile(kSecond, seconds);
    const engine::Timeline smartTimeline = joined(a, b, seconds, true);
    for (const std::string& note : engine::smartSaveSoundChoices(smartTimeline, "x." + extension))
        EXPECT_EQ(note.rfind("sound: ", 0), 0u) << note;
    const std::string smart = saved(smartTimeline, "smart_sound." + extension);
    const std::string full = saved(joined(a, b, seconds, false), "full_sound." + extension);

    // Copied: most of the movie's frames are the sources' own, byte for byte.
    std::set<std::string> sources;
    for (const std::string& f : {a, b})
        for (const std::string& h : soundHashes(f)) sources.insert(h);
    const std::vector<std::string> movie = soundHashes(smart);
    size_t copied = 0;
    for (const std::string& h : movie) copied += sources.count(h);
    ASSERT_FALSE(movie.empty());
    // 2 s of fade and a few frames either side of it are encoded: about 78 % remain.
    EXPECT_GE(static_cast<double>(copied) / movie.size(), 0.75) << copied << " of " << movie.size();

    // Placed: each clip's chirp where the full render has it (1 ms), and
    // that where the timeline says (2 ms, the render's own check).
    const std::vector<float> s = enginetest::decodeSound(smart, kRate), f = enginetest::decodeSound(full, kRate);
    const double firstAt = kFirst.chirpAt, secondAt = seconds + kSecond.chirpAt;
    for (const auto& [at, from] : {std::pair{firstAt, kFirst.chirpFrom}, std::pair{secondAt, kSecond.chirpFrom}}) {
        const long inFull = chirpStart(f, at, from), inSmart = chirpStart(s, at, from);
        EXPECT_NEAR(inFull, at * kRate, 0.002 * kRate) << extension << " full render, chirp at " << at << " s";
        EXPECT_NEAR(inSmart, inFull, 0.001 * kRate) << extension << " chirp at " << at << " s";
    }
    EXPECT_NEAR(static_cast<double>(s.size()), static_cast<double>(f.size()), 1024.0);

    // Joined cleanly: no step between samples larger than the full render's.
    const double smartStep = largestStep(s, {firstAt, secondAt}), fullStep = largestStep(f, {firstAt, secondAt});
    EXPECT_LE(smartStep, fullStep * 1.1) << extension << ": largest step " << smartStep << " against " << fullStep;
    // Nor a dip or a burst where copied and encoded frames overlap: two
    // encodings of the same sound differ by their coding noise only.
    // (About 0.006 here, against a 0.3 tone.)
    EXPECT_LE(largestDifference(s, f), 0.02) << extension;
}

INSTANTIATE_TEST_SUITE_P(Containers, CopiedSound, ::testing::Values("mp4", "mov", "mkv"));

// Trims a whole number of frames from the files' starts and ends, a cut
// without a transition (each side declicked), and a second clip without
// sound that the first fades out over: the frames copied are still the
// sources' own and in their places, and the faded ones are encoded.
TEST(CopiedSoundCases, TrimsAndASilentSecondClip) {
    const std::string a = clipFile(kFirst, 5.12), b = clipFile(kSecond, 5.12);
    const std::string silent = fixtures::make("snd_silent.mp4", "-i " + fixtures::shellQuote(b) + " -an -c copy");
    struct Case {
        const char* name;
        double fromA, toA, toB;  // 0.64 s and 4.48 s are whole numbers of frames
        bool silentSecond;
        bool transition = true;
    };
    for (const Case& c : {Case{"trimmed", 0.64, 5.76, 4.48, false}, Case{"cut", 0.0, 5.12, 5.12, false, false},
                          Case{"silent second", 0.0, 5.12, 5.12, true}}) {
        SCOPED_TRACE(c.name);
        auto timeline = [&](bool copy) {
            engine::Timeline t;
            t.output.width = 160;
            t.output.height = 120;
            t.output.frameRate = 25;
            const std::string second = c.silentSecond ? silent : b;
            t.addVideoClip(a, c.fromA, c.toA, engine::ResizeMode::Stretch);
            t.addVideoClip(second, 0, c.toB, engine::ResizeMode::Stretch);
            t.addAudioClip(a, c.fromA, c.toA);
            t.addAudioClip(second, 0, c.toB);
            if (c.transition) t.addTransition(fadeIndex(), -1, 1);
            t.output.copyUnchanged = copy;
            return t;
        };
        const std::string smart = saved(timeline(true), std::string("smart_") + c.name + ".mp4");
        const std::string full = saved(timeline(false), std::string("full_") + c.name + ".mp4");
        std::set<std::string> sources;
        for (const std::string& f : {a, b})
            for (const std::string& h : soundHashes(f)) sources.insert(h);
        const std::vector<std::string> movie = soundHashes(smart);
        size_t copied = 0;
        for (const std::string& h : movie) copied += sources.count(h);
        EXPECT_GE(static_cast<double>(copied) / std::max<size_t>(movie.size(), 1), c.silentSecond ? 0.35 : 0.7)
            << copied << " of " << movie.size();
        const std::vector<float> s = enginetest::decodeSound(smart, kRate), f = enginetest::decodeSound(full, kRate);
        const double firstAt = kFirst.chirpAt - c.fromA;
        EXPECT_NEAR(chirpStart(s, firstAt, kFirst.chirpFrom), chirpStart(f, firstAt, kFirst.chirpFrom), 0.001 * kRate);
        if (!c.silentSecond) {
            const double secondAt = (c.toA - c.fromA) + kSecond.chirpAt;
            EXPECT_NEAR(chirpStart(s, secondAt, kSecond.chirpFrom), chirpStart(f, secondAt, kSecond.chirpFrom),
                        0.001 * kRate);
        }
        EXPECT_NEAR(static_cast<double>(s.size()), static_cast<double>(f.size()), 1024.0);
        EXPECT_LE(largestDifference(s, f), 0.02);
    }
}

// Each clip's sound line says what became of it, and why when it is encoded.
TEST(CopiedSoundChoices, ReasonsForSoundThatIsEncoded) {
    // 4 s clips: the second clip's frames fall half a frame off the first's.
    const std::string a = clipFile(kFirst, 4.0), b = clipFile(kSecond, 4.0);
    const std::vector<std::string> offGrid = engine::smartSaveSoundChoices(joined(a, b, 4.0, true), "x.mp4");
    ASSERT_EQ(offGrid.size(), 2u);
    EXPECT_EQ(offGrid[0].rfind("sound: ", 0), 0u) << offGrid[0];
    EXPECT_EQ(offGrid[1], "sound re-encoded: its frames fall 512 samples off the movie's, and the file states one "
                          "offset for the whole sound");

    engine::Timeline mono = joined(clipFile(kFirst, 5.12), clipFile(kSecond, 5.12), 5.12, true);
    mono.output.format = 10;
    mono.output.audioOptionC = 0;
    for (const std::string& note : engine::smartSaveSoundChoices(mono, "x.mp4"))
        EXPECT_EQ(note, "sound re-encoded: its channels are not the movie's");
    for (const std::string& note : engine::smartSaveSoundChoices(joined(a, b, 4.0, true), "x.avi"))
        EXPECT_EQ(note, "sound re-encoded: only AAC sound (.mov, .mp4, .mkv) is copied");
}

}  // namespace

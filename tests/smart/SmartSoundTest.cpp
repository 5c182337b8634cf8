// Smart saves whose sound is copied: each clip's AAC, MP2 or MP3 frames go into
// the movie unchanged (packet hashes against the sources'), placed where a full
// render puts the sound (a chirp in each clip, found by correlation with its
// formula) and joined to the encoded stretches without a click (no sample
// step above the full render's). The plan alone is checked on numbers.
#include "EngineTestSupport.h"
#include "Fixtures.h"
#include "SmartTestSupport.h"
#include "smart/SoundPlan.h"

#include "engine/SmartSave.h"
#include "engine/Transitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <tuple>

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
    int tone;          // Hz, steady under everything
    double chirpAt;    // seconds into the clip
    double chirpFrom;  // Hz
};
const Clip kFirst{"snd_a", 440, 1.0, 500};
const Clip kSecond{"snd_b", 660, 3.0, 800};

// 25 fps video and stereo sound, `seconds` long. "mp4": H.264 with a
// keyframe a second and AAC (5.12 s is a whole number of its frames);
// "mpg": MPEG-2 and MP2 in a program stream, "avi": MPEG-4 Part 2 and MP3
// (192 kb/s, as the output's; the sound's priming left where it falls, as
// moving the pictures for it would space them unevenly).
std::string clipFile(const Clip& c, double seconds, const std::string& format = "mp4", int rate = kRate) {
    std::ostringstream sound;
    sound << "aevalsrc=0.3*sin(2*PI*" << c.tone << "*t)+0.5*between(t\\," << c.chirpAt << "\\," << c.chirpAt
          << "+0.1)*sin(PI*(t-" << c.chirpAt << ")/0.1)^2*sin(2*PI*(" << c.chirpFrom << "*(t-" << c.chirpAt
          << ")+20000*(t-" << c.chirpAt << ")^2)):s=" << rate << ":d=" << seconds;
    std::ostringstream name;
    name << c.name << "_" << seconds << "_" << rate << "." << format;
    const std::string codecs = format == "mpg"   ? " -c:v mpeg2video -q:v 3 -g 12 -c:a mp2 -b:a 192k -f vob"
                               : format == "avi" ? " -c:v mpeg4 -q:v 3 -g 12 -bf 0 -c:a libmp3lame -b:a 192k"
                                                   " -avoid_negative_ts disabled"
                                                 : " -c:v libx264 -preset veryfast -crf 23 -g 25 -pix_fmt yuv420p"
                                                   " -c:a aac -b:a 160k";
    return fixtures::make(name.str(), "-f lavfi -i testsrc2=s=160x120:r=25:d=" + std::to_string(seconds) +
                                          " -f lavfi -i " + fixtures::shellQuote(sound.str()) + codecs +
                                          " -ac 2 -shortest");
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

// The sound of an .mp4 as GStreamer hears it (its MP4 reader and faad, a
// decoder apart from FFmpeg's), mono at kRate.
std::vector<float> decodeSoundByGstreamer(const std::string& file) {
    std::string raw;
    const int status = fixtures::run("timeout 120 gst-launch-1.0 -q filesrc location=" + fixtures::shellQuote(file) +
                                         " ! qtdemux ! aacparse ! faad ! audioconvert ! audioresample ! "
                                         "audio/x-raw,format=F32LE,channels=1,rate=" +
                                         std::to_string(kRate) + " ! fdsink fd=1",
                                     &raw);
    if (status != 0) return {};
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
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

// Whether sample `i` is near one of the chirps starting at `chirps` seconds,
// whose high notes carry more coding noise than the rest.
bool nearChirp(size_t i, const std::vector<double>& chirps) {
    const double t = static_cast<double>(i) / kRate;
    for (double c : chirps)
        if (t > c - 0.05 && t < c + kChirpLength + 0.05) return true;
    return false;
}

// The largest step from one sample to the next, away from the chirps.
double largestStep(const std::vector<float>& s, const std::vector<double>& chirps) {
    double step = 0.0;
    for (size_t i = 1; i < s.size(); ++i)
        if (!nearChirp(i, chirps)) step = std::max(step, static_cast<double>(std::fabs(s[i] - s[i - 1])));
    return step;
}

// The loudest 10 ms of difference between two decodes away from the chirps,
// as a root mean square, after the first 25 ms: a full render into .mkv
// leaves its first frame to the encoder's priming.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b, const std::vector<double>& chirps) {
    const size_t window = kRate / 100, n = std::min(a.size(), b.size());
    double worst = 0.0;
    for (size_t from = kRate / 40; from + window <= n; from += window / 2) {
        if (nearChirp(from, chirps) || nearChirp(from + window, chirps)) continue;
        double sum = 0.0;
        for (size_t i = from; i < from + window; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
        worst = std::max(worst, std::sqrt(sum / window));
    }
    return worst;
}

// One movie made smart and whole from two clips joined by a 1 s fade.
struct CopiedCase {
    const char* output;      // extension
    const char* sources;     // the clips' format (see clipFile)
    double seconds;          // each clip's length: the second's frames fall on the first's grid
    int secondRate;          // the second clip's sound rate
    double copiedShare;      // at least this much of the movie's sound is the sources' frames
    const char* secondNote;  // what becomes of the second clip's sound ("sound: ..." when copied)
};

class CopiedSound : public ::testing::TestWithParam<CopiedCase> {};

TEST_P(CopiedSound, FramesCopiedPlacedAndJoinedCleanly) {
    const CopiedCase& c = GetParam();
    const std::string extension = c.output;
    const double seconds = c.seconds;
    const std::string a = clipFile(kFirst, seconds, c.sources), b = clipFile(kSecond, seconds, c.sources, c.secondRate);
    const engine::Timeline smartTimeline = joined(a, b, seconds, true);
    const std::vector<std::string> notes = engine::smartSaveSoundChoices(smartTimeline, "x." + extension);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].rfind("sound: ", 0), 0u) << notes[0];
    EXPECT_EQ(notes[1].substr(0, std::string(c.secondNote).size()), c.secondNote) << notes[1];
    const std::string smart = saved(smartTimeline, "smart_sound_" + std::to_string(c.secondRate) + "." + extension);
    const std::string full =
        saved(joined(a, b, seconds, false), "full_sound_" + std::to_string(c.secondRate) + "." + extension);

    // Copied: most of the movie's frames are the sources' own, byte for byte.
    std::set<std::string> sources;
    for (const std::string& f : {a, b})
        for (const std::string& h : soundHashes(f)) sources.insert(h);
    const std::vector<std::string> movie = soundHashes(smart);
    size_t copied = 0;
    for (const std::string& h : movie) copied += sources.count(h);
    ASSERT_FALSE(movie.empty());
    EXPECT_GE(static_cast<double>(copied) / movie.size(), c.copiedShare) << copied << " of " << movie.size();

    // Placed: each clip's chirp where the full render has it (1 ms), and
    // that where the clip's own decode has it, moved to the clip's place
    // (2 ms, the render's own check). A program stream's decode has the
    // priming of its MP2 encoder (10 ms) before the sound.
    const std::vector<float> s = enginetest::decodeSound(smart, kRate), f = enginetest::decodeSound(full, kRate);
    const double firstAt = kFirst.chirpAt, secondAt = seconds + kSecond.chirpAt;
    for (const auto& [clip, file, placed] : {std::tuple{kFirst, a, 0.0}, std::tuple{kSecond, b, seconds}}) {
        const double at = placed + clip.chirpAt;
        const long inSource = chirpStart(enginetest::decodeSound(file, kRate), clip.chirpAt, clip.chirpFrom);
        const long inFull = chirpStart(f, at, clip.chirpFrom), inSmart = chirpStart(s, at, clip.chirpFrom);
        EXPECT_NEAR(inFull, inSource + placed * kRate, 0.002 * kRate)
            << extension << " full render, chirp at " << at << " s";
        EXPECT_NEAR(inSmart, inFull, 0.001 * kRate) << extension << " chirp at " << at << " s";
    }
    // A frame apart at most: an AVI states no end, so its last frame is heard whole.
    EXPECT_NEAR(static_cast<double>(s.size()), static_cast<double>(f.size()), 1152.0);

    // Joined cleanly: no step between samples larger than the full render's.
    const double smartStep = largestStep(s, {firstAt, secondAt}), fullStep = largestStep(f, {firstAt, secondAt});
    EXPECT_LE(smartStep, fullStep * 1.1) << extension << ": largest step " << smartStep << " against " << fullStep;
    // Nor a dip or a burst where copied and encoded frames overlap: two
    // encodings of the same sound differ by their coding noise only.
    // (Below 0.0065 here, against a 0.3 tone; an MP2 frame copied with
    // sound from across a cut makes 0.019.)
    EXPECT_LE(largestDifference(s, f, {firstAt, secondAt}), 0.012) << extension;
}

// 2 s of fade and a frame or two either side of it are encoded: about 79 %
// of the frames remain for AAC and MP2. MP2's 4.8 s clips start the second
// on the first's 24 ms frame grid; at 44.1 kHz its sound is encoded whole.
INSTANTIATE_TEST_SUITE_P(Containers, CopiedSound,
                         ::testing::Values(CopiedCase{"mp4", "mp4", 5.12, kRate, 0.75, "sound: "},
                                           CopiedCase{"mov", "mp4", 5.12, kRate, 0.75, "sound: "},
                                           CopiedCase{"mkv", "mp4", 5.12, kRate, 0.75, "sound: "},
                                           CopiedCase{"mpg", "mpg", 4.8, kRate, 0.75, "sound: "},
                                           CopiedCase{"mpg", "mpg", 4.8, 44100, 0.35,
                                                      "sound re-encoded: its rate is 44100 Hz, not the movie's 48000"},
                                           CopiedCase{"avi", "avi", 4.8, kRate, 0.35,
                                                      "sound re-encoded: where it is heard unchanged, its frames take "
                                                      "bits from the frames before them"}),
                         [](const auto& info) {
                             return std::string(info.param.output) + "_" + std::to_string(info.param.secondRate);
                         });

// Trims a whole number of frames from the files' starts and ends, a cut
// without a transition (each side declicked), and a second clip without
// sound that the first fades out over: the frames copied are still the
// sources' own and in their places, and the faded ones are encoded. A cut
// shows most plainly a copied frame whose sound reaches into the other clip's.
TEST(CopiedSoundCases, TrimsAndASilentSecondClip) {
    struct Case {
        const char* name;
        const char* format;  // the sources' and the movie's (see clipFile)
        double fromA, toA, fromB, toB;
        double copiedShare;  // at least this much of the movie's sound is the sources' frames
        bool silentSecond;
        bool transition = true;
    };
    // Trims are whole numbers of frames (1024 or 1152 samples), but for the
    // MP2 cut: the first clip's declick starts 143 samples after a frame
    // ends, within the 481 its sound reaches; the second is trimmed so its
    // frames fall on the same grid. MP3: only the first clip's sound, from
    // its file's first frame, is copied (see the note on bits taken from
    // earlier frames).
    for (const Case& c : {Case{"trimmed", "mp4", 0.64, 5.76, 0.0, 4.48, 0.7, false},
                          Case{"cut", "mp4", 0.0, 5.12, 0.0, 5.12, 0.7, false, false},
                          Case{"silent second", "mp4", 0.0, 5.12, 0.0, 5.12, 0.35, true},
                          Case{"trimmed", "mpg", 0.72, 4.8, 0.0, 4.08, 0.7, false},
                          Case{"cut", "mpg", 0.0, 4.76, 0.08, 4.8, 0.7, false, false},
                          Case{"cut", "avi", 0.0, 4.76, 0.08, 4.8, 0.45, false, false}}) {
        SCOPED_TRACE(std::string(c.name) + " " + c.format);
        const double seconds = std::string(c.format) == "mp4" ? 5.12 : 4.8;
        const std::string a = clipFile(kFirst, seconds, c.format), b = clipFile(kSecond, seconds, c.format);
        const std::string second =
            c.silentSecond ? fixtures::make("snd_silent.mp4", "-i " + fixtures::shellQuote(b) + " -an -c copy") : b;
        auto timeline = [&](bool copy) {
            engine::Timeline t;
            t.output.width = 160;
            t.output.height = 120;
            t.output.frameRate = 25;
            t.addVideoClip(a, c.fromA, c.toA, engine::ResizeMode::Stretch);
            t.addVideoClip(second, c.fromB, c.toB, engine::ResizeMode::Stretch);
            t.addAudioClip(a, c.fromA, c.toA);
            t.addAudioClip(second, c.fromB, c.toB);
            if (c.transition) t.addTransition(fadeIndex(), -1, 1);
            t.output.copyUnchanged = copy;
            return t;
        };
        const std::string smart = saved(timeline(true), std::string("smart_") + c.name + "." + c.format);
        const std::string full = saved(timeline(false), std::string("full_") + c.name + "." + c.format);
        std::set<std::string> sources;
        for (const std::string& f : {a, b})
            for (const std::string& h : soundHashes(f)) sources.insert(h);
        const std::vector<std::string> movie = soundHashes(smart);
        size_t copied = 0;
        for (const std::string& h : movie) copied += sources.count(h);
        EXPECT_GE(static_cast<double>(copied) / std::max<size_t>(movie.size(), 1), c.copiedShare)
            << copied << " of " << movie.size();
        const std::vector<float> s = enginetest::decodeSound(smart, kRate), f = enginetest::decodeSound(full, kRate);
        const double firstAt = kFirst.chirpAt - c.fromA, secondAt = (c.toA - c.fromA) + kSecond.chirpAt - c.fromB;
        const std::vector<double> chirps =
            c.silentSecond ? std::vector<double>{firstAt} : std::vector<double>{firstAt, secondAt};
        EXPECT_NEAR(chirpStart(s, firstAt, kFirst.chirpFrom), chirpStart(f, firstAt, kFirst.chirpFrom), 0.001 * kRate);
        if (!c.silentSecond) {
            EXPECT_NEAR(chirpStart(s, secondAt, kSecond.chirpFrom), chirpStart(f, secondAt, kSecond.chirpFrom),
                        0.001 * kRate);
        }
        EXPECT_NEAR(static_cast<double>(s.size()), static_cast<double>(f.size()), 1152.0);
        EXPECT_LE(largestDifference(s, f, chirps), 0.012);
    }
}

// Clips joined end to end rarely share a frame grid. Where the container
// states the priming (an edit list), the clip whose frames copy the most
// sets the grid: here the longer second clip, half a frame off the first.
// Its frames are the movie's, in their places, joined without a click. A
// Matroska file's priming is the encoder's, so there the first clip keeps it.
TEST(CopiedSoundCases, TheClipThatCopiesMostSetsTheGrid) {
    const std::string a = clipFile(kFirst, 4.0), b = clipFile(kSecond, 5.12);
    auto timeline = [&](bool copy) {
        engine::Timeline t;
        t.output.width = 160;
        t.output.height = 120;
        t.output.frameRate = 25;
        t.addVideoClip(a, 0, 4.0, engine::ResizeMode::Stretch);
        t.addVideoClip(b, 0, 5.12, engine::ResizeMode::Stretch);
        t.addAudioClip(a, 0, 4.0);
        t.addAudioClip(b, 0, 5.12);
        t.addTransition(fadeIndex(), -1, 1);
        t.output.copyUnchanged = copy;
        return t;
    };
    const std::string offGrid =
        "sound re-encoded: its frames fall 512 samples off the movie's, and the file states one offset for the "
        "whole sound";
    const std::vector<std::string> mp4 = engine::smartSaveSoundChoices(timeline(true), "x.mp4");
    ASSERT_EQ(mp4.size(), 2u);
    EXPECT_EQ(mp4[0], offGrid);
    EXPECT_EQ(mp4[1].rfind("sound: ", 0), 0u) << mp4[1];
    const std::vector<std::string> mkv = engine::smartSaveSoundChoices(timeline(true), "x.mkv");
    ASSERT_EQ(mkv.size(), 2u);
    EXPECT_EQ(mkv[0].rfind("sound: ", 0), 0u) << mkv[0];
    EXPECT_EQ(mkv[1], offGrid);

    const std::string smart = saved(timeline(true), "smart_longer_second.mp4");
    const std::string full = saved(timeline(false), "full_longer_second.mp4");
    const std::vector<std::string> own = soundHashes(b), movie = soundHashes(smart);
    const std::set<std::string> second(own.begin(), own.end());
    size_t copied = 0;
    for (const std::string& h : movie) copied += second.count(h);
    // 5.12 s of 5.12 + 4 s, less the fade and a frame or two either side of it.
    EXPECT_GE(static_cast<double>(copied) / movie.size(), 0.4) << copied << " of " << movie.size();
    const std::vector<float> sm = enginetest::decodeSound(smart, kRate), f = enginetest::decodeSound(full, kRate);
    const double firstAt = kFirst.chirpAt, secondAt = 4.0 + kSecond.chirpAt;
    EXPECT_NEAR(chirpStart(sm, firstAt, kFirst.chirpFrom), chirpStart(f, firstAt, kFirst.chirpFrom), 0.001 * kRate);
    EXPECT_NEAR(chirpStart(sm, secondAt, kSecond.chirpFrom), chirpStart(f, secondAt, kSecond.chirpFrom), 0.001 * kRate);
    EXPECT_NEAR(static_cast<double>(sm.size()), static_cast<double>(f.size()), 1024.0);
    EXPECT_LE(largestStep(sm, {firstAt, secondAt}), largestStep(f, {firstAt, secondAt}) * 1.1);
    EXPECT_LE(largestDifference(sm, f, {firstAt, secondAt}), 0.012);
    // A second decoder takes the edit list's priming, which is not the
    // encoder's here, as it takes the full render's.
    const std::vector<float> gs = decodeSoundByGstreamer(smart), gf = decodeSoundByGstreamer(full);
    ASSERT_GT(gs.size(), static_cast<size_t>(8 * kRate));
    ASSERT_GT(gf.size(), static_cast<size_t>(8 * kRate));
    EXPECT_NEAR(chirpStart(gs, firstAt, kFirst.chirpFrom), chirpStart(gf, firstAt, kFirst.chirpFrom), 0.001 * kRate);
    EXPECT_NEAR(chirpStart(gs, secondAt, kSecond.chirpFrom), chirpStart(gf, secondAt, kSecond.chirpFrom),
                0.001 * kRate);
    EXPECT_LE(largestDifference(gs, gf, {firstAt, secondAt}), 0.012);
}

// Each clip's sound line says what became of it, and why when it is encoded.
TEST(CopiedSoundChoices, ReasonsForSoundThatIsEncoded) {
    // 4 s clips: the second clip's frames fall half a frame off the first's,
    // which set a Matroska file's grid.
    const std::string a = clipFile(kFirst, 4.0), b = clipFile(kSecond, 4.0);
    const std::vector<std::string> offGrid = engine::smartSaveSoundChoices(joined(a, b, 4.0, true), "x.mkv");
    ASSERT_EQ(offGrid.size(), 2u);
    EXPECT_EQ(offGrid[0].rfind("sound: ", 0), 0u) << offGrid[0];
    EXPECT_EQ(offGrid[1],
              "sound re-encoded: its frames fall 512 samples off the movie's, and the file states one "
              "offset for the whole sound");

    engine::Timeline mono = joined(clipFile(kFirst, 5.12), clipFile(kSecond, 5.12), 5.12, true);
    mono.output.format = 10;
    mono.output.audioOptionC = 0;
    for (const std::string& note : engine::smartSaveSoundChoices(mono, "x.mp4"))
        EXPECT_EQ(note, "sound re-encoded: its channels are not the movie's");
    // MP2 at another bit rate than the movie's 192 kb/s.
    const std::string mp2 = clipFile(kFirst, 4.8, "mpg");
    const std::string slower =
        fixtures::make("snd_a_128k.mpg", "-i " + fixtures::shellQuote(mp2) + " -c:v copy -c:a mp2 -b:a 128k -f vob");
    const std::vector<std::string> rates = engine::smartSaveSoundChoices(joined(mp2, slower, 4.8, true), "x.mpg");
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0].rfind("sound: ", 0), 0u) << rates[0];
    EXPECT_EQ(rates[1], "sound re-encoded: its bit rate is 128 kb/s, not the movie's 192");
    for (const std::string& note : engine::smartSaveSoundChoices(joined(a, b, 4.0, true), "x.wmv"))
        EXPECT_EQ(note, "sound re-encoded: only AAC (.mov, .mp4, .mkv), MP2 (.mpg) and MP3 (.avi) sound is copied");
}

}  // namespace

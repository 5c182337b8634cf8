// The engine over media nobody here wrote: files shipped inside Debian
// packages (test data of media libraries, sample clips and sounds of games and
// toolkits, broken files from image decoders' test suites), listed with their
// sha256 in corpus.tsv and fetched at test time by fetch-corpus.sh.
//
// For each file: the probe agrees with ffprobe; the file joined after a
// generated clip into each output type decodes cleanly, is as long as the
// composition, shows the file's pictures as the ffmpeg program decodes them
// and has the file's sound, in its place, where the file has sound; a photo
// shows turned as its EXIF orientation says; a broken file is refused with a
// message. A file that cannot be fetched is skipped with the reason, never
// passed.
#include "EngineTestSupport.h"

#include "engine/EngineError.h"
#include "engine/Probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using enginetest::number;

struct CorpusFile {
    std::string id, package, path, sha256, kind;
    double from = 0, to = 0;
    std::string length;  // "format" or "frames": where the true length comes from
    std::string about;
};

// Test names and failure lines show the file's id, not the structure's bytes.
void PrintTo(const CorpusFile& c, std::ostream* os) { *os << c.id; }

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

std::vector<CorpusFile> manifest(const std::vector<std::string>& kinds) {
    std::vector<CorpusFile> files;
    std::ifstream in(SPLICORA_CORPUS_MANIFEST);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = splitTabs(line);
        if (f.size() < 9) throw std::runtime_error("corpus.tsv: short line: " + line);
        CorpusFile c{f[0], f[1], f[2], f[3], f[4], std::atof(f[5].c_str()), std::atof(f[6].c_str()), f[7], f[8]};
        if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end()) files.push_back(c);
    }
    return files;
}

std::string cacheFolder() {
    if (const char* dir = std::getenv("SPLICORA_CORPUS_CACHE"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return std::string(xdg) + "/splicora-corpus";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/.cache/splicora-corpus";
}

// Runs the fetch once per test process and hands back each file's state.
struct FetchState {
    std::string state, message;
};
const std::map<std::string, FetchState>& fetched() {
    static const std::map<std::string, FetchState> states = [] {
        std::map<std::string, FetchState> s;
        const std::string cache = cacheFolder();
        std::string log;
        const int status = fixtures::run("bash " + fixtures::shellQuote(SPLICORA_CORPUS_FETCH) + " " +
                                             fixtures::shellQuote(SPLICORA_CORPUS_MANIFEST) + " " +
                                             fixtures::shellQuote(cache) + " 2>&1",
                                         &log);
        std::ifstream in(cache + "/status.tsv");
        std::string line;
        while (std::getline(in, line)) {
            const auto f = splitTabs(line);
            if (f.size() >= 3) s[f[0]] = {f[1], f[2]};
        }
        if (s.empty()) s[""] = {"unreachable", "fetch-corpus.sh ended with " + std::to_string(status) + ": " + log};
        return s;
    }();
    return states;
}

// The cached file, or "" with the reason it is not there.
std::string corpusFile(const CorpusFile& c, std::string* why) {
    const auto& states = fetched();
    auto it = states.find(c.id);
    if (it == states.end()) it = states.find("");
    if (it == states.end()) {
        *why = c.id + ": the fetch said nothing about it";
        return {};
    }
    if (it->second.state != "ok") {
        *why = "not tested: " + c.id + " (" + c.package + ") is " + it->second.state + ": " + it->second.message;
        return {};
    }
    return cacheFolder() + "/files/" + c.id;
}

#define CORPUS_FILE_OR_SKIP(c, path)               \
    std::string why_;                              \
    const std::string path = corpusFile(c, &why_); \
    if (path.empty()) GTEST_SKIP() << why_

int streamIndex(std::map<std::string, std::string>& facts, const std::string& type) {
    for (int i = 0; i < 8; ++i)
        if (facts["stream." + std::to_string(i) + ".codec_type"] == type) return i;
    return -1;
}

double field(std::map<std::string, std::string>& facts, int stream, const std::string& name) {
    return number(facts, "stream." + std::to_string(stream) + "." + name);
}

// EXIF orientation as ImageMagick reads it; 1 when the file has none.
int exifOrientation(const std::string& path) {
    std::string out;
    fixtures::run("identify -format '%[EXIF:Orientation]' " + fixtures::shellQuote(path) + "'[0]' 2>/dev/null", &out);
    const int o = std::atoi(out.c_str());
    return o >= 1 && o <= 8 ? o : 1;
}

// Mono float samples at 48 kHz of [from, from + seconds) of a file's sound.
std::vector<float> soundPart(const std::string& path, double from, double seconds) {
    std::string raw;
    fixtures::run("ffmpeg -nostdin -v error -ss " + std::to_string(from) + " -t " + std::to_string(seconds) + " -i " +
                      fixtures::shellQuote(path) + " -vn -ac 1 -ar 48000 -f f32le -",
                  &raw);
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

// A whole (short) movie's sound, mono float at 48 kHz, each sample where its
// timestamps put it, as a player plays it (a decoder that holds back its
// first frames, as WMA's does, starts later than 0).
std::vector<float> wholeSound(const std::string& path) {
    std::string raw;
    fixtures::run("ffmpeg -nostdin -v error -i " + fixtures::shellQuote(path) +
                      " -vn -af aresample=async=1:first_pts=0 -ac 1 -ar 48000 -f f32le -",
                  &raw);
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

// [from, from + seconds) of samples at 48 kHz.
std::vector<float> slice(const std::vector<float>& s, double from, double seconds) {
    const size_t a = std::min(s.size(), static_cast<size_t>(from * 48000));
    const size_t b = std::min(s.size(), static_cast<size_t>((from + seconds) * 48000));
    return std::vector<float>(s.begin() + a, s.begin() + b);
}

// The picture showing at `seconds`, RGB24, decoded from the start (exact for
// streams without timestamps, where seeking guesses).
std::vector<unsigned char> pictureAt(const std::string& path, double seconds, const std::string& filters) {
    std::string raw;
    fixtures::run("ffmpeg -nostdin -v error -i " + fixtures::shellQuote(path) + " -ss " + std::to_string(seconds) +
                      " -frames:v 1 -vf " + filters + "format=rgb24 -f rawvideo -",
                  &raw);
    return std::vector<unsigned char>(raw.begin(), raw.end());
}

double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return a.empty() ? 255.0 : sum / a.size();
}

double peak(const std::vector<float>& s) {
    float p = 0;
    for (float x : s) p = std::max(p, std::abs(x));
    return p;
}

// The first moment from `from` seconds on where the sound reaches `level`;
// a huge value when it never does.
double onset(const std::vector<float>& s, double from, double level) {
    for (size_t i = static_cast<size_t>(std::max(0.0, from) * 48000); i < s.size(); ++i)
        if (std::abs(s[i]) >= level) return i / 48000.0;
    return 1e9;
}

// Sum of squares over the samples, in sample-seconds: the sound's energy.
double energy(const std::vector<float>& s) {
    double sum = 0;
    for (float x : s) sum += static_cast<double>(x) * x;
    return sum / 48000.0;
}

double rms(const std::vector<float>& s) { return s.empty() ? -1.0 : std::sqrt(energy(s) * 48000.0 / s.size()); }

// The energy of [from, from + seconds) of a file's sound once the ffmpeg
// program has encoded it, between half seconds of silence, into a sound-only
// file of the movie's type (`ext`) with the codec, rate and channels of
// stream `a` of the movie: what that codec keeps of it.
double codecKeeps(const std::string& path, double from, double seconds, const std::string& ext,
                  std::map<std::string, std::string>& movie, int a) {
    const std::string key = "stream." + std::to_string(a) + ".";
    std::string codec = movie[key + "codec_name"];
    if (codec == "mp3") codec = "libmp3lame";
    const std::string out = fixtures::tempDir() + "/codec-keeps." + ext;
    fixtures::run("ffmpeg -nostdin -v error -y -ss " + std::to_string(from) + " -t " + std::to_string(seconds) +
                  " -i " + fixtures::shellQuote(path) + " -vn -af aresample=" + movie[key + "sample_rate"] +
                  ",adelay=500:all=1,apad=pad_dur=0.5 -ac " + movie[key + "channels"] + " -c:a " + codec + " " +
                  fixtures::shellQuote(out));
    return energy(wholeSound(out));
}

class CorpusMedia : public ::testing::TestWithParam<CorpusFile> {};
class CorpusPhoto : public ::testing::TestWithParam<CorpusFile> {};
class CorpusBroken : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusMedia, ProbeAgreesWithFfprobe) {
    const CorpusFile& c = GetParam();
    SCOPED_TRACE(c.id + ": " + c.about);
    CORPUS_FILE_OR_SKIP(c, path);
    auto facts = fixtures::probe(path, c.length == "frames");
    ASSERT_FALSE(facts.empty()) << "ffprobe cannot read " << path;
    engine::MediaInfo info;
    try {
        info = engine::probeMedia(path);
    } catch (const engine::EngineError& e) {
        FAIL() << "refused: " << e.what();
    }
    const int v = streamIndex(facts, "video");
    const bool ffprobeHasAudio = streamIndex(facts, "audio") >= 0;
    if (c.kind == "still" || c.kind == "photo") {
        EXPECT_TRUE(info.isStill);
        EXPECT_TRUE(info.hasVideo);
        EXPECT_FALSE(info.hasAudio);
        EXPECT_EQ(info.duration, 0.0);
        // A photo shown turned a quarter keeps its stored size in ffprobe.
        const bool turned = exifOrientation(path) >= 5;
        const int w = static_cast<int>(field(facts, v, "width")), h = static_cast<int>(field(facts, v, "height"));
        EXPECT_EQ(info.width, turned ? h : w);
        EXPECT_EQ(info.height, turned ? w : h);
        return;
    }
    EXPECT_FALSE(info.isStill);
    EXPECT_EQ(info.hasAudio, ffprobeHasAudio);
    if (c.kind == "sound") {
        // Within a picture of a 25 fps movie; however short, a sound has a length.
        const double truth = number(facts, "format.duration");
        EXPECT_NEAR(info.duration, truth, 1.0 / 25) << "ffprobe: " << truth << " s";
        EXPECT_GT(info.duration, 0.0);
        return;
    }
    ASSERT_GE(v, 0);
    EXPECT_TRUE(info.hasVideo);
    const double rate = field(facts, v, "r_frame_rate");
    const double truth =
        c.length == "frames" ? field(facts, v, "nb_read_frames") / rate : number(facts, "format.duration");
    EXPECT_NEAR(info.duration, truth, 1.0 / rate) << "true length " << truth << " s (" << c.length << ")";
    EXPECT_EQ(info.width, static_cast<int>(field(facts, v, "width")));
    EXPECT_EQ(info.height, static_cast<int>(field(facts, v, "height")));
    EXPECT_NEAR(info.frameRate.value(), rate, rate * 1e-4)
        << "ffprobe: " << facts["stream." + std::to_string(v) + ".r_frame_rate"];
}

// A generated 2 s clip first, its tone ending 0.1 s before the cut, the
// corpus file second, at 320x240 and 25 fps: the file's sound and pictures
// then start at a cut, clear of what an audio codec does to a movie's first
// milliseconds, and nothing else sounds near the cut. A sound plays under a
// generated picture as long as the sound (at least a second); a still shows
// for a second.
TEST_P(CorpusMedia, JoinsIntoEveryOutputType) {
    const CorpusFile& c = GetParam();
    SCOPED_TRACE(c.id + ": " + c.about);
    CORPUS_FILE_OR_SKIP(c, path);
    const std::string opening =
        fixtures::make("corpus_opening.mp4",
                       "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=f=880:r=48000:d=1.9 "
                       "-af apad -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
    const std::string picture = fixtures::make("corpus_picture.mp4",
                                               "-f lavfi -i testsrc2=s=320x240:r=25:d=4 -c:v libx264 -preset ultrafast "
                                               "-pix_fmt yuv420p");
    engine::Timeline t;
    t.output.width = 320;
    t.output.height = 240;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(opening, 0, 2, engine::ResizeMode::Stretch)) << t.lastRefusal();
    ASSERT_TRUE(t.addAudioClip(opening, 0, 2)) << t.lastRefusal();
    const double cut = 2;
    double part = 0;  // the corpus clip's length in the movie
    if (c.kind == "video") {
        part = c.to - c.from;
        ASSERT_TRUE(t.addVideoClip(path, c.from, c.to, engine::ResizeMode::Stretch)) << t.lastRefusal();
        // A movie without sound (ffprobe's word) holds its sound slot with an
        // empty path, as the page and the command line do.
        auto source = fixtures::probe(path);
        const bool hasSound = streamIndex(source, "audio") >= 0;
        const bool taken = t.addAudioClip(hasSound ? path : std::string(), c.from, c.to);
        ASSERT_EQ(taken, hasSound) << t.lastRefusal();
    } else if (c.kind == "sound") {
        part = std::max(1.0, c.to - c.from);
        ASSERT_TRUE(t.addVideoClip(picture, 0, part, engine::ResizeMode::Stretch)) << t.lastRefusal();
        ASSERT_TRUE(t.addAudioClip(path, c.from, c.to)) << t.lastRefusal();
    } else {  // a still or a photo: silent
        part = 1;
        ASSERT_TRUE(t.addVideoClip(path, 0, part, engine::ResizeMode::Stretch)) << t.lastRefusal();
    }
    const double expected = cut + part;

    // The file's own sound over its part, decoded by the ffmpeg program.
    double sourceEnergy = 0, sourceOnset = -1, sourcePeak = 0;
    if (c.kind == "video" || c.kind == "sound") {
        auto facts = fixtures::probe(path);
        if (streamIndex(facts, "audio") >= 0) {
            const auto source = soundPart(path, c.from, c.to - c.from);
            sourceEnergy = energy(source);
            sourcePeak = peak(source);
            sourceOnset = onset(source, 0, sourcePeak * 0.1);
        }
    }
    // Moments of the file's part whose pictures are compared with the ffmpeg
    // program's own decode of the file: in the middle of output frames.
    std::vector<double> moments;
    if (c.kind == "video")
        for (double share : {0.1, 0.5, 0.9}) moments.push_back((std::floor(share * part * 25) + 0.5) / 25);

    const std::string dir = fixtures::freshFolder("corpus-" + c.id);
    for (const std::string ext : {"avi", "mpg", "wmv", "mov"}) {
        SCOPED_TRACE("." + ext);
        const std::string out = dir + "/joined." + ext;
        const auto outcome = enginetest::saveAndWait(t, out);
        ASSERT_TRUE(outcome.started) << outcome.error;
        ASSERT_EQ(outcome.completions, 1) << "the save did not end within a minute";
        ASSERT_EQ(outcome.error, "");

        std::string complaints;
        const int status =
            fixtures::run("ffmpeg -nostdin -v error -i " + fixtures::shellQuote(out) + " -f null - 2>&1", &complaints);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(complaints, "") << "the ffmpeg program's decode of the movie complains";

        auto facts = fixtures::probe(out, true);
        const int v = streamIndex(facts, "video"), a = streamIndex(facts, "audio");
        ASSERT_GE(v, 0) << "no picture";
        ASSERT_GE(a, 0) << "no sound stream";
        EXPECT_NEAR(field(facts, v, "nb_read_frames"), expected * 25, 2) << "pictures for " << expected << " s";
        EXPECT_NEAR(number(facts, "format.duration"), expected, 2.0 / 25);

        // The tone under the opening; the file's sound in its place, as
        // strong as in the file, or silence where the file has none.
        const auto sound = wholeSound(out);
        EXPECT_GT(rms(slice(sound, 0.1, 1.7)), 0.05) << "the opening's tone is missing";
        // Nothing else sounds within 0.1 s of the cut, so the window may be
        // wide; where the sound starts is checked on its own.
        const double partEnergy = energy(slice(sound, cut - 0.09, part + 0.18));
        if (sourceEnergy > 0) {
            // A lossy codec may drop some of a short sound; the ffmpeg
            // program's own encode with the movie's codec says how much.
            const double kept = codecKeeps(path, c.from, c.to - c.from, ext, facts, a);
            EXPECT_GT(partEnergy, kept * 0.5) << "the file's sound is missing or weak; in the file " << sourceEnergy
                                              << ", kept by the codec " << kept;
            EXPECT_LT(partEnergy, std::max(sourceEnergy, kept) * 2.0) << "more sound than the file's part holds";
            // The sound starts within a picture of where it starts in the file.
            const double allowedLead = 1.0 / 25;
            const double heard = onset(sound, cut - 0.09, sourcePeak * 0.1) - cut;
            EXPECT_GE(heard, sourceOnset - allowedLead)
                << "the sound plays early: it starts " << sourceOnset << " s into the file's part, " << heard
                << " s after the cut in the movie";
            EXPECT_LE(heard, sourceOnset + 1.0 / 25)
                << "the sound plays late: it starts " << sourceOnset << " s into the file's part, " << heard
                << " s after the cut in the movie";
        } else {
            EXPECT_LT(rms(slice(sound, cut + 0.05, part - 0.1)), 0.005) << "sound where the file has none";
        }

        for (double m : moments) {
            const auto shown = pictureAt(out, cut + m, "");
            const auto truth = pictureAt(path, c.from + m, "scale=320:240,");
            ASSERT_EQ(shown.size(), truth.size());
            EXPECT_LT(meanDifference(shown, truth), 8.0)
                << "the picture at " << c.from + m << " s of the file differs from the ffmpeg program's decode";
        }
    }
    EXPECT_EQ(fixtures::folderEntries(dir).size(), 4u) << "no temporary file may stay behind";
}

// A photo turned by its EXIF orientation shows turned: the joined picture
// matches ImageMagick's own auto-oriented rendering, stretched the same way.
TEST_P(CorpusPhoto, ShowsTurnedAsItsExifSays) {
    const CorpusFile& c = GetParam();
    SCOPED_TRACE(c.id + ": " + c.about);
    CORPUS_FILE_OR_SKIP(c, path);
    ASSERT_NE(exifOrientation(path), 1) << "ImageMagick finds no EXIF orientation";
    engine::Timeline t;
    t.output.width = 320;
    t.output.height = 240;
    t.output.frameRate = 25;
    ASSERT_TRUE(t.addVideoClip(path, 0, 1, engine::ResizeMode::Stretch)) << t.lastRefusal();
    const std::string out = fixtures::freshFolder("turned-" + c.id) + "/turned.mov";
    const auto outcome = enginetest::saveAndWait(t, out);
    ASSERT_EQ(outcome.error, "");
    int w = 0, h = 0;
    const auto shown = fixtures::frameRgb(out, 0.5, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    std::string reference;
    fixtures::run("convert " + fixtures::shellQuote(path) + " -auto-orient -colorspace sRGB -resize '320x240!' rgb:-",
                  &reference);
    ASSERT_EQ(reference.size(), shown.size());
    double difference = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        difference += std::abs(static_cast<int>(shown[i]) - static_cast<unsigned char>(reference[i]));
    EXPECT_LT(difference / shown.size(), 12.0) << "mean difference per channel from the auto-oriented photo";
}

// A damaged file is refused with a message naming it: by the probe, or by
// the timeline or the save; a refused save leaves no file behind.
TEST_P(CorpusBroken, IsRefusedWithAMessage) {
    const CorpusFile& c = GetParam();
    SCOPED_TRACE(c.id + ": " + c.about);
    CORPUS_FILE_OR_SKIP(c, source);
    const std::string dir = fixtures::freshFolder("broken-" + c.id);
    std::string path = dir + "/" + c.id + fs::path(c.path).extension().string();
    if (c.kind == "cut") {
        const std::string whole = fixtures::readFile(source);
        std::ofstream(path, std::ios::binary) << whole.substr(0, whole.size() / 2);
    } else {
        fs::copy_file(source, path);
    }
    const std::string name = fs::path(path).filename().string();
    std::string message;
    try {
        engine::probeMedia(path);
        engine::Timeline t;
        t.output.width = 320;
        t.output.height = 240;
        t.output.frameRate = 25;
        if (!t.addVideoClip(path, 0, 1, engine::ResizeMode::Stretch)) {
            message = t.lastRefusal();
        } else {
            const std::string out = dir + "/joined.mov";
            const auto outcome = enginetest::saveAndWait(t, out);
            message = outcome.error;
            EXPECT_FALSE(fs::exists(out)) << "a refused save leaves nothing";
            if (message.empty()) FAIL() << "the broken file was joined as if whole";
        }
    } catch (const engine::EngineError& e) {
        message = e.what();
    }
    EXPECT_NE(message, "");
    EXPECT_NE(message.find(name), std::string::npos) << "the message names the file: " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
}

std::string testName(const ::testing::TestParamInfo<CorpusFile>& info) {
    std::string name = info.param.id;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Debian, CorpusMedia, ::testing::ValuesIn(manifest({"video", "sound", "still", "photo"})),
                         testName);
INSTANTIATE_TEST_SUITE_P(Debian, CorpusPhoto, ::testing::ValuesIn(manifest({"photo"})), testName);
INSTANTIATE_TEST_SUITE_P(Debian, CorpusBroken, ::testing::ValuesIn(manifest({"broken", "cut"})), testName);

}  // namespace

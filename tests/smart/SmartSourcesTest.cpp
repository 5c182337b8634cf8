// Smart saves of sources made the way other encoders and tools make them,
// each movie decoded by the ffmpeg program and by an independent decoder
// (see SecondDecoder.h): a copied stream must play in both, not only in the
// decoder that forgives most.
#include "EngineTestSupport.h"
#include "Fixtures.h"
#include "SecondDecoder.h"
#include "SmartTestSupport.h"
#include "common/FfmpegRaii.h"
#include "smart/SmartCheck.h"

#include "engine/SmartSave.h"
#include "engine/Transitions.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

using fixtures::shellQuote;

int fadeIndex() {
    const auto& list = engine::transitionList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].xfadeName == "fade") return static_cast<int>(i);
    return 0;
}

// a then b, 4 s each unless given, at 25 fps, a fade from 1 s before to 1 s
// after the cut; each clip's sound is `sound` (a plain tone).
engine::Timeline joined(const std::string& a, const std::string& b, int width, int height, bool copy = true,
                        double lengthA = 4.0, double lengthB = 4.0, bool fade = true) {
    const std::string sound = fixtures::make("tone_8s.wav", "-f lavfi -i sine=f=440:r=48000:d=8");
    engine::Timeline t;
    t.output.width = width;
    t.output.height = height;
    t.output.frameRate = 25;
    t.addVideoClip(a, 0, lengthA, engine::ResizeMode::Stretch);
    t.addVideoClip(b, 0, lengthB, engine::ResizeMode::Stretch);
    t.addAudioClip(sound, 0, lengthA);
    t.addAudioClip(sound, 0, lengthB);
    if (fade) t.addTransition(fadeIndex(), -1, 1);
    t.output.copyUnchanged = copy;
    return t;
}

using smarttest::saved;

// How many of the movie's pictures the ffmpeg program decodes exactly as one of the sources' pictures.
size_t sourcePicturesIn(const std::string& movie, const std::vector<std::string>& sources) {
    std::multiset<std::string> own;
    for (const std::string& s : sources)
        for (const std::string& p : seconddecoder::byFfmpeg(s).pictures) own.insert(p);
    size_t found = 0;
    for (const std::string& p : seconddecoder::byFfmpeg(movie).pictures) found += own.count(p) > 0 ? 1 : 0;
    return found;
}

// A 4 s 320x240 25 fps H.264 clip (x264, IDR every second), `extra` added to its settings.
std::string h264Clip(const std::string& name, const std::string& extra = "", bool second = false) {
    return fixtures::make(name, std::string("-f lavfi -i testsrc2=s=320x240:r=25:d=4") + (second ? ",hue=h=120" : "") +
                                    " -c:v libx264 -preset veryfast -crf 23 -g 25 -keyint_min 25 -sc_threshold 0"
                                    " -pix_fmt yuv420p " +
                                    extra);
}

// Copies the first stream of `source` into tempDir()/name, as the ffmpeg
// program's -c copy would, after `setUp` has changed the new stream and with
// every packet's data passed through `reframe`.
std::string remuxed(const std::string& source, const std::string& name, const std::function<void(AVStream*)>& setUp,
                    const std::function<std::vector<uint8_t>(const AVPacket*)>& reframe) {
    const std::string out = fixtures::tempDir() + "/" + name;
    AVFormatContext* rawIn = nullptr;
    if (avformat_open_input(&rawIn, source.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("open " + source);
    engine::InputContextPtr in(rawIn);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) throw std::runtime_error("read " + source);
    AVFormatContext* rawOut = nullptr;
    if (avformat_alloc_output_context2(&rawOut, nullptr, nullptr, out.c_str()) < 0) throw std::runtime_error(out);
    engine::OutputContextPtr muxer(rawOut);
    AVStream* stream = avformat_new_stream(muxer.get(), nullptr);
    const AVStream* source0 = in->streams[0];
    if (!stream || avcodec_parameters_copy(stream->codecpar, source0->codecpar) < 0) throw std::runtime_error(out);
    stream->codecpar->codec_tag = 0;
    stream->time_base = source0->time_base;
    setUp(stream);
    if (avio_open(&muxer->pb, out.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(muxer.get(), nullptr) < 0)
        throw std::runtime_error(out);
    engine::PacketPtr packet = engine::makePacket();
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        if (packet->stream_index != 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const std::vector<uint8_t> data = reframe(packet.get());
        engine::PacketPtr copy = engine::makePacket();
        if (av_new_packet(copy.get(), static_cast<int>(data.size())) < 0) throw std::runtime_error("memory");
        std::memcpy(copy->data, data.data(), data.size());
        av_packet_copy_props(copy.get(), packet.get());
        copy->stream_index = 0;
        av_packet_rescale_ts(copy.get(), source0->time_base, stream->time_base);
        av_packet_unref(packet.get());
        if (av_interleaved_write_frame(muxer.get(), copy.get()) < 0) throw std::runtime_error("write " + out);
    }
    if (av_write_trailer(muxer.get()) < 0) throw std::runtime_error("finish " + out);
    return out;
}

// The clip again, its NAL units framed with `lengthSize`-byte lengths (the
// avcC and every sample), as some encoders and remuxers write H.264 in MP4.
std::string withNalLengths(const std::string& source, int lengthSize, const std::string& name) {
    auto declare = [&](AVStream* stream) {
        uint8_t* avcC = stream->codecpar->extradata;
        if (stream->codecpar->extradata_size < 7 || avcC[0] != 1 || (avcC[4] & 3) != 3)
            throw std::runtime_error("not an avcC with 4-byte lengths: " + source);
        avcC[4] = static_cast<uint8_t>(0xFC | (lengthSize - 1));
    };
    auto reframe = [&](const AVPacket* packet) {
        std::vector<uint8_t> framed;
        for (int at = 0; at + 4 <= packet->size;) {
            const uint32_t n = (uint32_t(packet->data[at]) << 24) | (packet->data[at + 1] << 16) |
                               (packet->data[at + 2] << 8) | packet->data[at + 3];
            if (n >> (8 * lengthSize)) throw std::runtime_error("a NAL unit too long for the length field");
            for (int k = lengthSize - 1; k >= 0; --k) framed.push_back(static_cast<uint8_t>(n >> (8 * k)));
            framed.insert(framed.end(), packet->data + at + 4, packet->data + at + 4 + n);
            at += 4 + static_cast<int>(n);
        }
        return framed;
    };
    return remuxed(source, name, declare, reframe);
}

// The clip again, shown through a display matrix that flips it.
std::string withFlipMatrix(const std::string& source, bool horizontal, bool vertical, const std::string& name) {
    auto declare = [&](AVStream* stream) {
        auto* matrix =
            reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!matrix) throw std::runtime_error("memory");
        av_display_rotation_set(matrix, 0);
        av_display_matrix_flip(matrix, horizontal, vertical);
    };
    return remuxed(source, name, declare,
                   [](const AVPacket* p) { return std::vector<uint8_t>(p->data, p->data + p->size); });
}

// Faults of copied H.264 that the ffmpeg program shows or forgives: each
// movie is judged by both decoders, and its copies stay the sources' pictures.
TEST(SmartSources, NalLengthsOfTwoOrThreeBytesAreCopiedAsTheOutputDeclaresThem) {
    const std::string a = h264Clip("len_a.mp4", "-an");
    for (int lengthSize : {2, 3}) {
        SCOPED_TRACE(lengthSize);
        const std::string plain = h264Clip("len_b.mp4", "-an", true);
        const std::string b = withNalLengths(plain, lengthSize, "len_b" + std::to_string(lengthSize) + ".mp4");
        ASSERT_EQ(seconddecoder::byFfmpeg(b).pictures.size(), 100u);  // the fixture plays as it is
        const engine::Timeline timeline = joined(a, b, 320, 240);
        const std::vector<std::string> choices = engine::smartSaveChoices(timeline, "x.mp4");
        ASSERT_EQ(choices.size(), 2u);
        EXPECT_EQ(choices[1].rfind("copied", 0), 0u) << choices[1];
        const std::string movie = saved(timeline, "len" + std::to_string(lengthSize) + ".mp4");
        // b's pictures are plain's, which GStreamer can read.
        seconddecoder::expectPlaysInBoth(movie, 200, 320, 240, {a, plain});
        EXPECT_GE(sourcePicturesIn(movie, {a, b}), 150u);  // b's last three GOPs among them
    }
}

// idr_pic_id of each picture of the movie, in decode order (-1 for one that
// is not IDR), as the ffmpeg program's header tracer reads its slices.
std::vector<int> idrPicIds(const std::string& movie) {
    std::string out;
    fixtures::run("ffmpeg -nostdin -i " + shellQuote(movie) + " -map 0:v -c copy -bsf:v trace_headers -f null - 2>&1",
                  &out);
    std::vector<int> ids;
    std::istringstream lines(out);
    std::string line;
    int type = 0;
    bool firstSlice = false;
    auto value = [&line] { return std::atoi(line.c_str() + line.rfind('=') + 1); };
    while (std::getline(lines, line)) {
        if (line.find(" nal_unit_type ") != std::string::npos) type = value();
        if (line.find(" first_mb_in_slice ") != std::string::npos && (type == 1 || type == 5)) {
            firstSlice = value() == 0;
            if (firstSlice) ids.push_back(-1);
        }
        if (line.find(" idr_pic_id ") != std::string::npos && firstSlice && type == 5) ids.back() = value();
    }
    return ids;
}

// All-intra clips (every picture an IDR, as x264 numbers them 0, 1, 0, 1,
// ...) joined at a cut: the first ends on an IDR numbered as the second's
// first, and the seam must not repeat the number.
TEST(SmartSources, IdrPicturesInARowAtASeamDifferInNumber) {
    const std::string a = h264Clip("intra_a.mp4", "-x264-params keyint=1 -an");
    const std::string b = h264Clip("intra_b.mp4", "-x264-params keyint=1 -an", true);
    const std::vector<int> sourceIds = idrPicIds(b);
    ASSERT_EQ(sourceIds.size(), 100u);
    ASSERT_EQ(sourceIds[0], 0);  // the fixture is what it claims
    ASSERT_EQ(idrPicIds(a)[98], 0);
    const engine::Timeline timeline = joined(a, b, 320, 240, true, 3.96, 4.0, false);
    const std::vector<std::string> choices = engine::smartSaveChoices(timeline, "x.mp4");
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0], "copied 99 pictures unchanged; encoded only around its trims and the transition");
    EXPECT_EQ(choices[1], "copied 100 pictures unchanged; encoded only around its trims and the transition");
    const std::string movie = saved(timeline, "intra.mp4");
    const std::vector<int> ids = idrPicIds(movie);
    ASSERT_EQ(ids.size(), 199u);
    for (size_t i = 1; i < ids.size(); ++i) {
        ASSERT_GE(ids[i], 0) << "picture " << i;
        ASSERT_NE(ids[i], ids[i - 1]) << "IDR pictures " << i - 1 << " and " << i;
    }
    seconddecoder::expectPlaysInBoth(movie, 199, 320, 240, {a, b});
    // Renumbering changes the slice header only: the pictures are the sources' own.
    EXPECT_EQ(sourcePicturesIn(movie, {a, b}), 199u);
}

// Lossless x264 (-qp 0) is High 4:4:4 Predictive even in 4:2:0: the movie
// declares one profile for every SPS it carries, and the encoded stretches
// are High at most, so such a clip is encoded, not copied under a false name.
TEST(SmartSources, H264AboveHighIsEncodedAndSaysWhy) {
    const std::string a = fixtures::make("lossless.mp4",
                                         "-f lavfi -i testsrc2=s=320x240:r=25:d=4 -c:v libx264 "
                                         "-preset veryfast -qp 0 -g 25 -pix_fmt yuv420p -an");
    std::string profile;
    fixtures::run("ffprobe -v error -show_entries stream=profile -of csv=p=0 " + shellQuote(a), &profile);
    ASSERT_EQ(profile.rfind("High 4:4:4 Predictive", 0), 0u) << profile;  // the fixture is what it claims
    // Joined with itself, so the two clips' parameter sets are the same.
    const engine::Timeline timeline = joined(a, a, 320, 240);
    for (const std::string& choice : engine::smartSaveChoices(timeline, "x.mp4"))
        EXPECT_EQ(choice,
                  "re-encoded: its H.264 profile (profile_idc 244) is above High, which the encoded "
                  "stretches and the movie declare");
    const std::string movie = saved(timeline, "lossless_joined.mp4");
    seconddecoder::expectPlaysInBoth(movie, 200, 320, 240, {});
    // Outside the fade the pictures are the source's, as near as x264's CRF 23 keeps them.
    std::string psnr;
    fixtures::run("ffmpeg -nostdin -i " + shellQuote(movie) + " -i " + shellQuote(a) +
                      " -lavfi '[0:v]trim=end_frame=75[p];[1:v]trim=end_frame=75[q];[p][q]psnr' -f null - 2>&1 | "
                      "grep -o 'PSNR y:[0-9.]*' | head -1",
                  &psnr);
    ASSERT_GT(psnr.size(), 7u);
    EXPECT_GE(std::atof(psnr.c_str() + 7), 35.0) << psnr;
}

// Luma PSNR of the movie's pictures [from, from + count) against the
// reference's pictures [refFrom, refFrom + count), the reference through `filter`.
double meanLumaPsnr(const std::string& movie, int from, const std::string& reference, int refFrom, int count,
                    const std::string& filter) {
    std::string out;
    fixtures::run("ffmpeg -nostdin -i " + shellQuote(movie) + " -i " + shellQuote(reference) +
                      " -lavfi '[0:v]trim=start_frame=" + std::to_string(from) +
                      ":end_frame=" + std::to_string(from + count) + ",setpts=N/(25*TB)[p];[1:v]" + filter +
                      ",trim=start_frame=" + std::to_string(refFrom) + ":end_frame=" + std::to_string(refFrom + count) +
                      ",setpts=N/(25*TB)[q];[p][q]psnr' -f null - 2>&1 | grep -o 'PSNR y:[0-9.inf]*' | head -1",
                  &out);
    if (out.size() <= 7) return 0.0;
    return out.compare(7, 3, "inf") == 0 ? 99.0 : std::atof(out.c_str() + 7);
}

// A display matrix that mirrors the picture (left to right, or top to
// bottom) is followed whole: the clip is shown flipped in both paths, never
// turned by 180 or left as stored, and smart render does not copy it.
TEST(SmartSources, FlippingDisplayMatricesAreFollowedInBothPaths) {
    const std::string a = h264Clip("flip_a.mp4", "-an");
    const std::string b = h264Clip("flip_b.mp4", "-an", true);
    struct Flip {
        bool horizontal, vertical;
        const char* filter;  // what the ffmpeg program does to show the stored picture so
    };
    for (const Flip& f : {Flip{true, false, "hflip"}, Flip{false, true, "vflip"}}) {
        SCOPED_TRACE(f.filter);
        const std::string flipped = withFlipMatrix(b, f.horizontal, f.vertical, std::string("b_") + f.filter + ".mp4");
        for (bool copy : {true, false}) {
            SCOPED_TRACE(copy ? "smart" : "full");
            const engine::Timeline timeline = joined(a, flipped, 320, 240, copy);
            const std::vector<std::string> choices = engine::smartSaveChoices(timeline, "x.mp4");
            ASSERT_EQ(choices.size(), 2u);
            if (copy) {
                EXPECT_EQ(choices[0].rfind("copied", 0), 0u) << choices[0];
                EXPECT_EQ(choices[1], "re-encoded: it is shown mirrored (its display matrix flips it)");
            }
            const std::string movie =
                saved(timeline, std::string("flip_") + f.filter + (copy ? "_smart" : "_full") + ".mp4");
            // The second clip after the fade: its pictures 25 to 99.
            const double shown = meanLumaPsnr(movie, 125, b, 25, 75, f.filter);
            const double stored = meanLumaPsnr(movie, 125, b, 25, 75, "null");
            const double turned = meanLumaPsnr(movie, 125, b, 25, 75, "hflip,vflip");
            EXPECT_GE(shown, 30.0);
            EXPECT_LT(stored, shown - 10.0);
            EXPECT_LT(turned, shown - 10.0);
            if (copy) seconddecoder::expectPlaysInBoth(movie, 200, 320, 240, {a});
        }
    }
}

// Each SPS's max_dec_frame_buffering in the movie, as the ffmpeg program's header tracer reads them.
std::vector<int> pictureBufferSizes(const std::string& movie) {
    std::string out;
    fixtures::run("ffmpeg -nostdin -i " + shellQuote(movie) +
                      " -map 0:v -c copy -bsf:v trace_headers -f null - 2>&1 "
                      "| grep ' max_dec_frame_buffering '",
                  &out);
    std::vector<int> sizes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) sizes.push_back(std::atoi(line.c_str() + line.rfind('=') + 1));
    return sizes;
}

// Where an IDR switches to an SPS with another picture buffer size, a
// conforming decoder (OpenH264; the standard's reference decoder) drops the
// pictures still waiting to be shown. The stretches (x264 veryfast with
// B-frames: 4 frames) state the copied clips' size: 1 for clips without
// B-frames, 5 for x264's slow preset.
TEST(SmartSources, EncodedStretchesStateTheCopiedClipsPictureBuffer) {
    struct Case {
        const char* name;
        const char* settings;
        int frames;
    };
    for (const Case& c : {Case{"nob", "-bf 0", 1}, Case{"slow", "-preset slow", 5}}) {
        SCOPED_TRACE(c.name);
        const std::string extra = std::string(c.settings) + " -an";
        const std::string a = h264Clip(std::string("dpb_a_") + c.name + ".mp4", extra);
        const std::string b = h264Clip(std::string("dpb_b_") + c.name + ".mp4", extra, true);
        ASSERT_EQ(pictureBufferSizes(a)[0], c.frames);  // the fixture is what it claims
        const engine::Timeline timeline = joined(a, b, 320, 240);
        for (const std::string& choice : engine::smartSaveChoices(timeline, "x.mp4"))
            EXPECT_EQ(choice.rfind("copied", 0), 0u) << choice;
        const std::string movie = saved(timeline, std::string("dpb_") + c.name + ".mp4");
        for (int size : pictureBufferSizes(movie)) EXPECT_EQ(size, c.frames);
        seconddecoder::expectPlaysInBoth(movie, 200, 320, 240, {a, b});
        EXPECT_GE(sourcePicturesIn(movie, {a, b}), 140u);
    }
}

// MPEG-2 and MPEG-4 Part 2 pictures are numbered by their order in the
// stream; the container's own times decide whether that is where they are
// shown. A program stream with 10 pictures dropped (its times keep the
// gap), and an AVI timed in 1/50 s with a picture every second tick, are
// encoded, each picture where its time puts it, not copied closed up.
TEST(SmartSources, MpegPicturesAreCopiedOnlyWhereTheirOwnTimesPutThem) {
    const std::string clip = "-f lavfi -i testsrc2=s=160x120:r=25:d=4";
    struct Case {
        const char* name;
        std::string first, second;
        int rate;
    };
    const Case cases[] = {
        {"mpg",
         fixtures::make("even.mpg", clip + " -c:v mpeg2video -q:v 3 -g 25 -flags +cgop -sc_threshold 1000000000"),
         fixtures::make("gap.mpg", clip + ",hue=h=120 -vf \"select='not(between(n,40,49))'\" -fps_mode passthrough "
                                          "-c:v mpeg2video -q:v 3 -g 25 -flags +cgop -sc_threshold 1000000000"),
         25},
        {"avi", fixtures::make("even50.avi", "-f lavfi -i testsrc2=s=160x120:r=50:d=4 -c:v mpeg4 -q:v 3 -g 50"),
         fixtures::make("tb50.avi", clip + ",hue=h=120 -c:v mpeg4 -q:v 3 -g 25 -enc_time_base 1:50"), 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Timeline timeline = joined(c.first, c.second, 160, 120);
        timeline.output.frameRate = c.rate;
        const std::vector<std::string> choices = engine::smartSaveChoices(timeline, std::string("x.") + c.name);
        ASSERT_EQ(choices.size(), 2u);
        EXPECT_EQ(choices[0].rfind("copied", 0), 0u) << choices[0];
        EXPECT_EQ(choices[1], "re-encoded: its pictures are not evenly spaced one packet each");
        const std::string movie = saved(timeline, std::string("timed.") + c.name);
        // The second clip after the fade (1 s to 4 s of it), against the
        // ffmpeg program's pictures of it at the output's rate by their own times.
        const double psnr =
            meanLumaPsnr(movie, 5 * c.rate, c.second, c.rate, 3 * c.rate, "fps=" + std::to_string(c.rate));
        EXPECT_GE(psnr, 30.0);
        if (std::string(c.name) == "mpg") seconddecoder::expectPlaysInBoth(movie, 200, 160, 120, {c.first});
    }
}

// Screen and game recorders write H.264 into Matroska, which stores no
// decode times: the packets' order is their decode order, and where each
// picture is shown comes from the picture order counts of its slices. Such
// clips are copied: with B-frames in a pyramid and counts that wrap past
// their field's range (GOPs of 50), and without B-frames (counts from frame
// numbers that wrap). A clip whose container times disagree with its
// counts is encoded, and says why.
TEST(SmartSources, MatroskaH264IsPlacedByItsPictureOrderCounts) {
    const std::string pyramid = "-bf 3 -b-pyramid normal -g 50 -keyint_min 50 -an";
    const std::string a = h264Clip("mkv_pyr_a.mkv", pyramid), b = h264Clip("mkv_pyr_b.mkv", pyramid, true);
    std::string dts;
    fixtures::run(
        "ffprobe -v error -select_streams v -show_entries packet=dts -of csv=p=0 " + shellQuote(b) + " | head -1",
        &dts);
    ASSERT_EQ(dts.rfind("N/A", 0), 0u) << dts;  // the fixture is what it claims
    // Two pictures' times swapped (packets 80 and 81 in decode order).
    const std::string swapped = fixtures::tempDir() + "/mkv_swapped.mkv";
    fixtures::run("ffmpeg -nostdin -y -v error -i " + shellQuote(b) +
                  " -c copy -bsf:v \"setts=pts=if(eq(N\\,80)\\,NEXT_PTS\\,if(eq(N\\,81)\\,PREV_INPTS\\,PTS))\" " +
                  shellQuote(swapped));
    struct Case {
        const char* name;
        std::string first, second, secondChoice;
        bool comparePictures;
        size_t copied;  // at least, found by the ffmpeg program among the sources' pictures
    };
    const Case cases[] = {
        // OpenH264 may show a picture of the stretch in place of the one
        // left waiting at its IDR (see SmartSave): counts and times only.
        {"b-pyramid", a, b, "copied", false, 120},
        {"no B-frames", h264Clip("mkv_nob_a.mkv", "-bf 0 -an"), h264Clip("mkv_nob_b.mkv", "-bf 0 -an", true), "copied",
         true, 150},
        {"times disagree", a, swapped,
         "re-encoded: its pictures' times disagree with the order its H.264 stream shows them in", false, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::Timeline timeline = joined(c.first, c.second, 320, 240);
        const std::vector<std::string> choices = engine::smartSaveChoices(timeline, "x.mkv");
        ASSERT_EQ(choices.size(), 2u);
        EXPECT_EQ(choices[0].rfind("copied", 0), 0u) << choices[0];
        EXPECT_EQ(choices[1].rfind(c.secondChoice, 0), 0u) << choices[1];
        const std::string movie = saved(timeline, std::string("mkv_order_") + std::to_string(&c - cases) + ".mkv");
        seconddecoder::expectPlaysInBoth(movie, 200, 320, 240, {c.first, c.second}, c.comparePictures);
        EXPECT_GE(sourcePicturesIn(movie, {c.first, c.second}), c.copied);
        // Each picture at its own time.
        const seconddecoder::Decoded decoded = seconddecoder::byFfmpeg(movie);
        ASSERT_EQ(decoded.times.size(), 200u);
        for (size_t i = 0; i < decoded.times.size(); ++i) ASSERT_NEAR(decoded.times[i], i / 25.0, 0.5 / 25) << i;
    }
}

// The video packets of a movie as a smart save would have noted them while
// writing (times in pictures at 25 fps, every packet counted as copied).
engine::InputContextPtr openMovie(const std::string& movie) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, movie.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("open " + movie);
    engine::InputContextPtr in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) throw std::runtime_error("read " + movie);
    return in;
}

std::vector<engine::WrittenPacket> packetsOf(const std::string& movie) {
    engine::InputContextPtr in = openMovie(movie);
    const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const double tb = av_q2d(in->streams[video]->time_base);
    std::vector<engine::WrittenPacket> list;
    engine::PacketPtr packet = engine::makePacket();
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        if (packet->stream_index == video) {
            packet->pts = std::llround(packet->pts * tb * 25);
            packet->dts = std::llround(packet->dts * tb * 25);
            list.push_back(engine::noteWritten(packet.get(), true));
        }
        av_packet_unref(packet.get());
    }
    return list;
}

// The sound packets of a movie as a smart save would have noted them while
// writing, every one counted as copied.
std::vector<engine::WrittenPacket> soundPacketsOf(const std::string& movie) {
    engine::InputContextPtr in = openMovie(movie);
    const int sound = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    std::vector<engine::WrittenPacket> list;
    engine::PacketPtr packet = engine::makePacket();
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        if (packet->stream_index == sound) list.push_back(engine::noteWritten(packet.get(), true));
        av_packet_unref(packet.get());
    }
    return list;
}

// The same check reads the sound back when some of it was copied: in an MP4
// packet by packet, in a program stream (whose PES packets cut the frames
// anywhere) as the bytes of the frames joined again.
TEST(SmartSources, WrittenSoundIsReadBackBeforeItIsKept) {
    const std::string pictures = "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -f lavfi -i sine=f=440:r=48000:d=2 ";
    struct Movie {
        std::string file;
        bool exact;
    };
    const Movie movies[] = {
        {fixtures::make("sound_check.mp4", pictures + "-c:v libx264 -g 25 -c:a aac -b:a 128k -ac 2 -shortest"), true},
        {fixtures::make("sound_check.mpg", pictures + "-c:v mpeg2video -q:v 3 -g 25 -c:a mp2 -b:a 192k -ac 2 -shortest "
                                                      "-f vob"),
         false},
    };
    struct Fault {
        const char* name;
        std::function<void(std::vector<engine::WrittenPacket>&)> change;
        const char* foundInMp4;
        const char* foundInProgramStream;
    };
    const Fault faults[] = {
        {"bytes changed", [](auto& s) { s[20].crc ^= 1; }, "sound packet 20 does not read back",
         "sound packet 20 does not read back"},
        {"size changed", [](auto& s) { s[21].size += 1; }, "sound packet 21 does not read back",
         "sound packet 21 does not read back"},
        {"a packet missing", [](auto& s) { s.pop_back(); }, "does not read back as written",
         "more sound than was written"},
        {"a packet more", [](auto& s) { s.push_back(s.back()); }, "sound packets written", "sound packets written"},
    };
    for (const Movie& m : movies) {
        SCOPED_TRACE(m.file);
        const std::vector<engine::WrittenPacket> video = packetsOf(m.file);
        const std::vector<engine::WrittenPacket> sound = soundPacketsOf(m.file);
        ASSERT_GT(sound.size(), 50u);
        EXPECT_EQ(engine::checkWrittenMovie(m.file, video, 1.0 / 25, m.exact, m.exact, &sound), "");
        for (const Fault& f : faults) {
            std::vector<engine::WrittenPacket> changed = sound;
            f.change(changed);
            const std::string said = engine::checkWrittenMovie(m.file, video, 1.0 / 25, m.exact, m.exact, &changed);
            EXPECT_NE(said.find(m.exact ? f.foundInMp4 : f.foundInProgramStream), std::string::npos)
                << f.name << ": " << said;
        }
    }
}

// The check a smart save makes before its file replaces anything: a movie
// that reads back as written passes, and each way of reading back otherwise
// is found and named.
TEST(SmartSources, WrittenMovieIsReadBackBeforeItIsKept) {
    const std::string a = h264Clip("check_a.mp4", "-an"), b = h264Clip("check_b.mp4", "-an", true);
    const std::string movie = saved(joined(a, b, 320, 240), "checked.mp4");
    const std::vector<engine::WrittenPacket> written = packetsOf(movie);
    ASSERT_EQ(written.size(), 200u);
    EXPECT_EQ(engine::checkWrittenMovie(movie, written, 1.0 / 25, true, true), "");
    struct Fault {
        const char* name;
        std::function<void(std::vector<engine::WrittenPacket>&)> change;
        const char* found;
    };
    const Fault faults[] = {
        {"a packet missing", [](auto& w) { w.pop_back(); }, "more video packets than were written"},
        {"a packet more", [](auto& w) { w.push_back(w.back()); }, "200 of the 201 video packets"},
        {"bytes changed", [](auto& w) { w[30].crc ^= 1; }, "copied video packet 30 does not read back"},
        {"size changed", [](auto& w) { w[31].size += 1; }, "copied video packet 31 does not read back"},
        {"a picture late", [](auto& w) { w[40].pts += 1; }, "video packet 40 is not shown where it was put"},
    };
    for (const Fault& f : faults) {
        std::vector<engine::WrittenPacket> changed = written;
        f.change(changed);
        EXPECT_NE(engine::checkWrittenMovie(movie, changed, 1.0 / 25, true, true).find(f.found), std::string::npos)
            << f.name;
    }
    // A program stream is read as its PES packets, not as pictures.
    const std::string mpeg2 =
        "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -c:v mpeg2video -q:v 3 -bf 2 -g 25 -flags +cgop "
        "-sc_threshold 1000000000 -an";
    const std::string programStream = saved(
        joined(fixtures::make("check_a.mpg", mpeg2), fixtures::make("check_b.mpg", mpeg2 + " -vf hue=h=120"), 160, 120),
        "checked.mpg");
    const std::vector<engine::WrittenPacket> pictures = packetsOf(programStream);
    ASSERT_EQ(pictures.size(), 200u);
    EXPECT_EQ(engine::checkWrittenMovie(programStream, pictures, 1.0 / 25, false, false), "");
    const Fault programFaults[] = {
        {"a picture's size", [](auto& w) { w[50].size += 1; }, "bytes of video written"},
        {"later pictures late",
         [](auto& w) {
             for (size_t i = 100; i < w.size(); ++i) w[i].pts += 1;
         },
         "not shown where it was put"},
    };
    for (const Fault& f : programFaults) {
        std::vector<engine::WrittenPacket> changed = pictures;
        f.change(changed);
        EXPECT_NE(engine::checkWrittenMovie(programStream, changed, 1.0 / 25, false, false).find(f.found),
                  std::string::npos)
            << f.name << ": " << engine::checkWrittenMovie(programStream, changed, 1.0 / 25, false, false);
    }
}

}  // namespace

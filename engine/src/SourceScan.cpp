/*
 * Opens a clip once and gathers what a smart save needs to judge whether its pictures can be
 * copied: size, rate, pixel format, aspect, rotation, field order and colour. For H.264 it also
 * collects every packet's showing index, its IDR flag and the parameter sets. Stills return at
 * once. Every reason the stream cannot be joined passes through `problem`, which keeps only the
 * first. After the read, the showing indexes must be exactly 0..n-1 for constantRate, and IDRs
 * that no reordering crosses become cut points.
 */
#include "SourceScan.h"

#include "engine/EngineError.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// The matrix the renderer converts every picture to, and the one it assumes
// for an untagged source: BT.709 from 720 lines, BT.601 below.
bool colourMatches(const AVCodecParameters* p, int outputHeight) {
    // A full-range source never counts as matching.
    if (p->color_range == AVCOL_RANGE_JPEG) return false;
    const bool hd = outputHeight >= 720;
    AVColorSpace source = p->color_space;
    // An untagged source is given a matrix by its own height, while the output's height chooses
    // the wanted one. For example, a 576-line untagged source gets SMPTE 170M, which fails against
    // a 720-line output.
    if (source == AVCOL_SPC_UNSPECIFIED) source = p->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    if (hd) return source == AVCOL_SPC_BT709;
    // BT.470BG and SMPTE 170M share the BT.601 matrix, so either matches a smaller output.
    return source == AVCOL_SPC_SMPTE170M || source == AVCOL_SPC_BT470BG;
}

bool sameUnit(const h264::NalUnit& a, const h264::NalUnit& b) { return a.bytes == b.bytes; }

// Adds an in-band parameter set, or says why the stream cannot be joined.
std::string keepParameterSet(const h264::NalUnit& unit, std::vector<h264::NalUnit>& sets) {
    const int id = h264::parameterSetId(unit);
    if (id < 0) return "one of its parameter sets cannot be read";
    // The same id with equal bytes is a repeat and is accepted. The same id with other bytes is
    // refused. A new id is appended.
    for (const h264::NalUnit& known : sets)
        if (h264::parameterSetId(known) == id)
            return sameUnit(known, unit) ? std::string() : "its parameter sets change inside the stream";
    sets.push_back(unit);
    return {};
}

}  // namespace

SourceScan scanSource(const VideoClip& clip, int outputHeight, const AbortFlag* abort) {
    SourceScan scan;
    StreamFacts& f = scan.facts;
    f.still = clip.isStill;
    // A still returns with only `still` set.
    if (f.still) return scan;
    InputContextPtr input = openLocalInput(clip.path, abort);
    scan.stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (scan.stream < 0) throw EngineError("Cannot open " + clip.path + ": it has no picture");
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != scan.stream) input->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = input->streams[scan.stream];
    const AVCodecParameters* par = stream->codecpar;
    scan.timeBase = stream->time_base;
    f.codec = avcodec_get_name(par->codec_id);
    f.width = par->width;
    f.height = par->height;
    // avg_frame_rate is preferred, and r_frame_rate is the fallback. An unusable rate becomes 0/1,
    // which ends the scan after the facts.
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{0, 1};
    f.rateNum = rate.num;
    f.rateDen = rate.den;
    const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
    f.pixelFormat = format ? format : "unknown";
    AVRational sar = par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : stream->sample_aspect_ratio;
    // A missing aspect ratio is stored as 0/1.
    f.sarNum = sar.num > 0 ? sar.num : 0;
    f.sarDen = sar.num > 0 ? sar.den : 1;
    f.rotation = streamRotation(stream);
    // Any known field order other than progressive counts as interlaced. An unknown field order
    // counts as progressive.
    f.interlaced = par->field_order != AV_FIELD_UNKNOWN && par->field_order != AV_FIELD_PROGRESSIVE;
    f.colourMatches = colourMatches(par, outputHeight);
    scan.profile = par->profile;
    scan.level = par->level;
    if (par->codec_id != AV_CODEC_ID_H264 || rate.num == 0) return scan;  // refused for that already

    // The first reason wins. Empty text leaves streamProblem as it was, so keepParameterSet's
    // empty answer records nothing.
    auto problem = [&f](const std::string& text) {
        if (f.streamProblem.empty()) f.streamProblem = text;
    };
    if (!h264::parseAvcC(par->extradata, par->extradata_size, scan.parameterSets))
        problem("its H.264 parameter sets are not stored in an avcC record");

    // Every packet once, in decode order: timing, IDRs, in-band parameter sets.
    const double fps = av_q2d(rate);
    // Pictures are counted from the stream's start time, or from 0 when it is unknown.
    const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    bool evenlySpaced = true, openKeyframes = false;
    int64_t lastDts = INT64_MIN;
    PacketPtr packet = makePacket();
    if (!packet) throw EngineError("Out of memory");
    std::vector<h264::NalUnit> units;
    for (;;) {
        int err = av_read_frame(input.get(), packet.get());
        if (err == AVERROR_EOF) break;
        // Abort is checked once per packet read.
        if (abort && abort->raised()) throw EngineError("Stopped");
        if (err < 0) throw EngineError(averrorText(err, "Cannot read " + clip.path));
        if (packet->stream_index != scan.stream) {
            av_packet_unref(packet.get());
            continue;
        }
        if (packet->flags & AV_PKT_FLAG_DISCARD) problem("its edit list hides some of its pictures");
        // A missing timestamp or a non-increasing dts makes the rate uneven.
        if (packet->pts == AV_NOPTS_VALUE || packet->dts == AV_NOPTS_VALUE || packet->dts <= lastDts)
            evenlySpaced = false;
        lastDts = packet->dts;
        // With time base 1/90000 and 25 fps, pts - origin = 7200 gives 0.08 s × 25 = 2.0, so
        // picture 2. Anything more than 0.1 off a whole number is uneven.
        const double exact = (packet->pts - origin) * av_q2d(scan.timeBase) * fps;
        const int64_t picture = std::llround(exact);
        if (std::fabs(exact - picture) > 0.1) evenlySpaced = false;
        ScannedPacket scanned{picture, packet->dts, false};
        if (!h264::splitLengthPrefixed(packet->data, packet->size, scan.parameterSets.lengthSize, units)) {
            problem("a packet of it cannot be read as H.264");
        } else {
            for (const h264::NalUnit& u : units) {
                if (u.type == h264::kIdrSlice) scanned.idr = true;
                if (u.type == h264::kSps) problem(keepParameterSet(u, scan.parameterSets.sps));
                if (u.type == h264::kPps) problem(keepParameterSet(u, scan.parameterSets.pps));
            }
        }
        // A packet flagged as a keyframe that has no IDR slice marks an open GOP.
        if ((packet->flags & AV_PKT_FLAG_KEY) && !scanned.idr) openKeyframes = true;
        scan.packets.push_back(scanned);
        av_packet_unref(packet.get());
    }

    // Showing order must be 0, 1, 2, ... with one packet each.
    std::vector<int64_t> shown;
    for (const ScannedPacket& p : scan.packets) shown.push_back(p.picture);
    std::sort(shown.begin(), shown.end());
    // Duplicates or gaps fail this test. For example, sorted 0, 1, 3 fails because shown[2] is 3.
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != static_cast<int64_t>(i)) evenlySpaced = false;
    // An empty stream never counts as constant rate.
    f.constantRate = evenlySpaced && !shown.empty();
    scan.pictures = static_cast<int64_t>(shown.size());

    // An IDR is a cut point when everything decoded before it is shown before
    // it and nothing after it is shown earlier.
    const size_t n = scan.packets.size();
    // laterMin[i] is the smallest showing index from packet i onward. laterMin[n] = INT64_MAX is
    // the sentinel.
    std::vector<int64_t> laterMin(n + 1, INT64_MAX);
    for (size_t i = n; i-- > 0;) laterMin[i] = std::min(laterMin[i + 1], scan.packets[i].picture);
    int64_t earlierMax = -1;
    for (size_t i = 0; i < n; ++i) {
        const ScannedPacket& p = scan.packets[i];
        // In decode order 0, 2, 1, 3 with an IDR at picture 3, earlierMax is 2 and laterMin is 3,
        // so 3 is a cut point. An IDR at picture 2 would fail, because picture 1 comes after it.
        if (p.idr && earlierMax < p.picture && laterMin[i] == p.picture) scan.cutPoints.push_back(p.picture);
        earlierMax = std::max(earlierMax, p.picture);
    }
    // A single cut point in a stream with open keyframes leaves only its start to cut at.
    if (scan.cutPoints.empty()) problem("it has no IDR picture to cut at");
    else if (openKeyframes && scan.cutPoints.size() == 1)
        problem("its GOPs are open (no IDR picture to cut at after the first)");
    return scan;
}

}  // namespace engine

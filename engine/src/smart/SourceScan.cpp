#include "smart/SourceScan.h"

#include "bitstream/H264Headers.h"
#include "bitstream/H264Order.h"
#include "common/ColourSpace.h"
#include "input/LocalInput.h"
#include "input/Orientation.h"
#include "input/TimeOrigin.h"
#include "smart/HevcScan.h"
#include "smart/PacketScan.h"

#include "engine/EngineError.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

// The matrix the renderer converts every picture to, and the one it assumes
// for an untagged source: BT.709 from 720 lines, BT.601 below.
bool colourMatches(const AVCodecParameters* p, int outputHeight) {
    if (p->color_range == AVCOL_RANGE_JPEG) return false;
    const bool hd = matrixForLines(outputHeight) == AVCOL_SPC_BT709;
    AVColorSpace source = p->color_space;
    if (source == AVCOL_SPC_UNSPECIFIED) source = matrixForLines(p->height);
    if (hd) return source == AVCOL_SPC_BT709;
    return source == AVCOL_SPC_SMPTE170M || source == AVCOL_SPC_BT470BG;
}

bool sameUnit(const h264::NalUnit& a, const h264::NalUnit& b) { return a.bytes == b.bytes; }

// Adds an in-band parameter set, or says why the stream cannot be joined.
std::string keepParameterSet(const h264::NalUnit& unit, std::vector<h264::NalUnit>& sets) {
    const int id = h264::parameterSetId(unit);
    if (id < 0) return "one of its parameter sets cannot be read";
    for (const h264::NalUnit& known : sets)
        if (h264::parameterSetId(known) == id)
            return sameUnit(known, unit) ? std::string() : "its parameter sets change inside the stream";
    sets.push_back(unit);
    return {};
}

// A keyframe is a cut point when everything decoded before it is shown
// before it and nothing after it is shown earlier.
void findCutPoints(SourceScan& scan, bool openKeyframes) {
    StreamFacts& f = scan.facts;
    auto problem = [&f](const std::string& text) {
        if (f.streamProblem.empty()) f.streamProblem = text;
    };
    const size_t n = scan.packets.size();
    std::vector<int64_t> laterMin(n + 1, INT64_MAX);
    for (size_t i = n; i-- > 0;) laterMin[i] = std::min(laterMin[i + 1], scan.packets[i].picture);
    int64_t earlierMax = -1;
    for (size_t i = 0; i < n; ++i) {
        const ScannedPacket& p = scan.packets[i];
        if (p.idr && earlierMax < p.picture && laterMin[i] == p.picture) scan.cutPoints.push_back(p.picture);
        else if (p.idr) openKeyframes = true;  // pictures after it are shown before it
        earlierMax = std::max(earlierMax, p.picture);
    }
    scan.copyEnds = findCopyEnds(scan.packets, scan.cutPoints);
    if (scan.cutPoints.empty()) problem("it has no IDR picture to cut at");
    // Only the stream's start is a cut point: a copy can only begin there,
    // and stops where its pictures allow.
    scan.openGops = openKeyframes && scan.cutPoints.size() == 1;
}

// After the packets are read: how many pictures at what rate, then where
// the clip can be cut.
void finishScan(SourceScan& scan, bool evenlySpaced, bool openKeyframes) {
    countPictures(scan, evenlySpaced);
    findCutPoints(scan, openKeyframes);
}

// H.264 without decode times (Matroska): the packets are in decode order,
// and the stream's picture order counts say where each is shown. The
// container's times must agree with them; a packet without one takes its
// place from them alone. A stream whose order cannot be worked out is not
// copied.
void placeByPictureOrder(SourceScan& scan, const std::vector<h264::PictureOrder::Count>& counts,
                         const std::vector<bool>& timed, std::string fault) {
    StreamFacts& f = scan.facts;
    auto problem = [&f](const std::string& text) {
        if (f.streamProblem.empty()) f.streamProblem = text;
    };
    const auto& packets = scan.packets;
    std::vector<int64_t> shown;
    if (fault.empty() && counts.size() == packets.size()) shown = h264::showingOrder(counts, fault);
    if (!fault.empty() || shown.size() != packets.size() || packets.empty()) {
        problem("its pictures cannot be put in showing order from its H.264 stream (" +
                (fault.empty() ? std::string("it has no slice") : fault) + ")");
        return;
    }
    // Numbered from the first timed picture's place.
    int64_t base = 0;
    for (size_t i = 0; i < packets.size(); ++i)
        if (timed[i]) {
            base = packets[i].picture - shown[i];
            break;
        }
    for (size_t i = 0; i < packets.size(); ++i) {
        if (timed[i] && packets[i].picture != base + shown[i]) {
            problem("its pictures' times disagree with the order its H.264 stream shows them in");
            return;
        }
    }
    for (size_t i = 0; i < packets.size(); ++i) scan.packets[i].picture = base + shown[i];
}

// MPEG-2 and MPEG-4 Part 2: showing order comes from the pictures
// themselves (temporal references), as a program stream times only some.
void scanMpegPackets(const VideoClip& clip, AVFormatContext* input, SourceScan& scan, const AbortFlag* abort) {
    StreamFacts& f = scan.facts;
    auto problem = [&f](const std::string& text) {
        if (f.streamProblem.empty()) f.streamProblem = text;
    };
    const AVCodecParameters* par = input->streams[scan.stream]->codecpar;
    const bool mpeg2 = par->codec_id == AV_CODEC_ID_MPEG2VIDEO;
    scan.readInOrder = true;
    if (mpeg2) {
        scan.headers = mpeg::mpeg2SequenceHeaders(par->extradata, par->extradata_size);
        scan.sequence = mpeg::readMpeg2Sequence(par->extradata, par->extradata_size);
    } else {
        scan.headers = mpeg::mpeg4Headers(par->extradata, par->extradata_size);
        scan.vol = mpeg::mpeg4Vol(par->extradata, par->extradata_size);
    }
    bool openKeyframes = false, inOrder = true;
    int64_t gopBase = 0, gopNext = 0;  // MPEG-2: the first picture of the GOP, and one past its last
    std::vector<int64_t> times;        // each packet's showing time, when the container gives one
    readStreamPackets(clip, input, scan.stream, abort, [&](AVPacket* packet) {
        const auto index = static_cast<int64_t>(scan.packets.size());
        ScannedPacket scanned{index, packet->dts, false, packet->size};
        if (mpeg2) {
            const mpeg::Mpeg2Packet p = mpeg::readMpeg2Packet(packet->data, packet->size);
            if (p.pictures != 1) problem("a packet of it does not hold exactly one MPEG-2 picture");
            if (p.gopHeader) gopBase = gopNext;
            scanned.picture = gopBase + p.temporalReference;
            gopNext = std::max(gopNext, scanned.picture + 1);
            // Only a GOP's first I-picture is cut at: the decoder starts over there.
            scanned.idr = p.type == mpeg::kIntra && p.gopHeader;
            if (p.type == mpeg::kIntra && !scanned.idr) openKeyframes = true;
            if (p.sequenceHeader) {
                const mpeg::Mpeg2Sequence sequence = mpeg::readMpeg2Sequence(packet->data, packet->size);
                if (!scan.sequence.valid) scan.sequence = sequence;
                if (!mpeg::mpeg2Difference(sequence, scan.sequence).empty())
                    problem("its sequence header changes inside the stream");
                if (scan.headers.empty()) scan.headers = mpeg::mpeg2SequenceHeaders(packet->data, packet->size);
            }
        } else {
            const mpeg::Mpeg4Packet p = mpeg::readMpeg4Packet(packet->data, packet->size);
            if (p.vops != 1) problem("a packet of it does not hold exactly one picture (packed bitstream)");
            if (p.type == mpeg::kBidirectional) problem("it has B-frames");
            if (p.type == mpeg::kSprite) problem("it uses global motion compensation");
            scanned.idr = p.type == mpeg::kIntra;
            if (p.volHeader) {
                const mpeg::Bytes vol = mpeg::mpeg4Vol(packet->data, packet->size);
                if (scan.vol.empty()) scan.vol = vol;
                if (vol != scan.vol) problem("its VOL header changes inside the stream");
                if (scan.headers.empty()) scan.headers = mpeg::mpeg4Headers(packet->data, packet->size);
            }
        }
        if (packet->flags & AV_PKT_FLAG_DISCARD) problem("its edit list hides some of its pictures");
        if ((packet->flags & AV_PKT_FLAG_KEY) && !scanned.idr) openKeyframes = true;
        // Without B-frames a packet is shown when it is decoded.
        times.push_back(packet->pts != AV_NOPTS_VALUE ? packet->pts : mpeg2 ? AV_NOPTS_VALUE : packet->dts);
        scan.packets.push_back(scanned);
    });
    // The pictures are numbered by their order; they are copied one output
    // picture each only when the container's own times agree: a gap left by
    // dropped pictures, or a time base finer than the pictures, must not be
    // closed up.
    const double ticksPerPicture =
        f.rateNum > 0 ? static_cast<double>(f.rateDen) / f.rateNum / av_q2d(scan.timeBase) : 0.0;
    int64_t firstTime = AV_NOPTS_VALUE, firstPicture = 0;
    for (size_t i = 0; i < times.size() && ticksPerPicture > 0.0; ++i) {
        if (times[i] == AV_NOPTS_VALUE) continue;
        if (firstTime == AV_NOPTS_VALUE) {
            firstTime = times[i];
            firstPicture = scan.packets[i].picture;
        }
        const double expected =
            static_cast<double>(firstTime) + (scan.packets[i].picture - firstPicture) * ticksPerPicture;
        if (std::fabs(static_cast<double>(times[i]) - expected) > 0.25 * ticksPerPicture) inOrder = false;
    }
    if (mpeg2 && !scan.sequence.valid) problem("its MPEG-2 sequence header cannot be read");
    if (!mpeg2 && scan.vol.empty()) problem("it has no VOL header");

    finishScan(scan, inOrder, openKeyframes);
}

// What the container says of the stream: codec, size, rate, pixels,
// orientation, colour, where its first picture lies.
void readStreamFacts(AVFormatContext* input, int outputHeight, SourceScan& scan) {
    StreamFacts& f = scan.facts;
    AVStream* stream = input->streams[scan.stream];
    const AVCodecParameters* par = stream->codecpar;
    scan.timeBase = stream->time_base;
    f.codec = avcodec_get_name(par->codec_id);
    f.width = par->width;
    f.height = par->height;
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{0, 1};
    f.rateNum = rate.num;
    f.rateDen = rate.den;
    const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
    f.pixelFormat = format ? format : "unknown";
    AVRational sar = par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : stream->sample_aspect_ratio;
    f.sarNum = sar.num > 0 ? sar.num : 0;
    f.sarDen = sar.num > 0 ? sar.den : 1;
    const Orientation orientation = streamOrientation(stream);
    f.rotation = orientation.rotation;
    f.mirrored = orientation.mirror;
    f.interlaced = par->field_order != AV_FIELD_UNKNOWN && par->field_order != AV_FIELD_PROGRESSIVE;
    f.colourMatches = colourMatches(par, outputHeight);
    if (stream->start_time != AV_NOPTS_VALUE)
        scan.firstPicture = std::max(0.0, stream->start_time * av_q2d(stream->time_base) - fileTimeOrigin(input));
    scan.profile = par->profile;
    scan.level = par->level;
}

// H.264: every packet once, in decode order: timing, IDRs, in-band
// parameter sets, and for Matroska the picture order counts.
void scanH264Packets(const VideoClip& clip, AVFormatContext* input, SourceScan& scan, const AbortFlag* abort) {
    StreamFacts& f = scan.facts;
    const AVStream* stream = input->streams[scan.stream];
    const AVCodecParameters* par = stream->codecpar;
    auto problem = [&f](const std::string& text) {
        if (f.streamProblem.empty()) f.streamProblem = text;
    };
    if (!h264::parseAvcC(par->extradata, par->extradata_size, scan.parameterSets))
        problem("its H.264 parameter sets are not stored in an avcC record");

    // Every packet once, in decode order: timing, IDRs, in-band parameter sets.
    PacketPlaces places(stream, av_q2d(AVRational{f.rateNum, f.rateDen}));
    bool openKeyframes = false;
    // Any decode times FFmpeg gives a Matroska packet are its guess, which
    // differs with how much of the file was read before.
    if (std::strstr(input->iformat->name, "matroska")) scan.readInOrder = true;
    std::vector<h264::NalUnit> units;
    // Without decode times, where each picture is shown comes from the stream.
    h264::PictureOrder order;
    std::vector<h264::PictureOrder::Count> counts;
    std::vector<bool> timed;
    std::string orderFault;
    readStreamPackets(clip, input, scan.stream, abort, [&](AVPacket* packet) {
        // Without a showing time a packet takes its place from the picture order counts.
        const int64_t picture = places.place(scan, packet, true);
        ScannedPacket scanned{picture, packet->dts, false, packet->size};
        if (!h264::splitLengthPrefixed(packet->data, packet->size, scan.parameterSets.lengthSize, units)) {
            problem("a packet of it cannot be read as H.264");
        } else {
            for (const h264::NalUnit& u : units) {
                if (u.type == h264::kIdrSlice && !scanned.idr)
                    scanned.idrPicId = h264::idrPicId(u, scan.parameterSets.sps, scan.parameterSets.pps);
                if (u.type == h264::kIdrSlice) scanned.idr = true;
                if (u.type == h264::kSps) problem(keepParameterSet(u, scan.parameterSets.sps));
                if (u.type == h264::kPps) problem(keepParameterSet(u, scan.parameterSets.pps));
            }
        }
        if (orderFault.empty()) {
            auto slice = std::find_if(units.begin(), units.end(), [](const h264::NalUnit& u) {
                return u.type == h264::kSlice || u.type == h264::kIdrSlice;
            });
            const h264::SliceOrder fields =
                slice == units.end() ? h264::SliceOrder{}
                                     : h264::readSliceOrder(*slice, scan.parameterSets.sps, scan.parameterSets.pps);
            if (!fields.valid) orderFault = "a slice header of it cannot be read";
            else if (fields.field) orderFault = "its pictures are coded as fields";
            else counts.push_back(order.next(fields));
        }
        timed.push_back(packet->pts != AV_NOPTS_VALUE);
        if ((packet->flags & AV_PKT_FLAG_KEY) && !scanned.idr) openKeyframes = true;
        scan.packets.push_back(scanned);
    });
    // The encoded stretches are x264's Baseline, Main or High, and the
    // output declares one profile for all: a copied SPS above High (4:4:4
    // Predictive for lossless, High 10, ...) would be played as High.
    for (const h264::NalUnit& u : scan.parameterSets.sps) {
        const h264::SpsInfo sps = h264::readSps(u);
        if (!sps.valid) problem("one of its H.264 SPS cannot be read");
        else if (sps.profile != 66 && sps.profile != 77 && sps.profile != 100)
            problem("its H.264 profile (profile_idc " + std::to_string(sps.profile) +
                    ") is above High, which the encoded stretches and the movie declare");
    }
    if (scan.readInOrder) placeByPictureOrder(scan, counts, timed, orderFault);
    finishScan(scan, places.evenlySpaced(), openKeyframes);
}

}  // namespace

std::vector<int64_t> findCopyEnds(const std::vector<ScannedPacket>& packets, const std::vector<int64_t>& cutPoints) {
    std::vector<int64_t> ends;
    size_t nextCut = 0;
    int64_t gopStart = -1, decoded = 0, shownUpTo = -1;
    for (const ScannedPacket& p : packets) {
        if (nextCut < cutPoints.size() && p.idr && p.picture == cutPoints[nextCut]) {
            gopStart = p.picture;
            decoded = 0;
            shownUpTo = -1;
            ++nextCut;
        }
        if (gopStart < 0 || (p.leading && p.picture < gopStart)) continue;
        ++decoded;
        shownUpTo = std::max(shownUpTo, p.picture);
        // Distinct pictures, none before the cut point: the newest one
        // shown closes the run exactly when there are no gaps below it.
        if (shownUpTo == gopStart + decoded - 1) ends.push_back(shownUpTo + 1);
    }
    return ends;
}

SourceScan scanSource(const VideoClip& clip, int outputHeight, const std::string& outputCodec, const AbortFlag* abort) {
    SourceScan scan;
    StreamFacts& f = scan.facts;
    f.still = clip.isStill;
    if (f.still) return scan;
    InputContextPtr input = openLocalInput(clip.path, abort);
    scan.stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (scan.stream < 0)
        throw EngineError(ErrorKind::InvalidInput, "Cannot open " + clip.path + ": it has no picture", clip.path);
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != scan.stream) input->streams[i]->discard = AVDISCARD_ALL;
    readStreamFacts(input.get(), outputHeight, scan);
    const AVCodecID codec = input->streams[scan.stream]->codecpar->codec_id;
    if (f.rateNum == 0 || f.codec != outputCodec) return scan;  // refused for that already
    if (codec == AV_CODEC_ID_MPEG2VIDEO || codec == AV_CODEC_ID_MPEG4) scanMpegPackets(clip, input.get(), scan, abort);
    else if (codec == AV_CODEC_ID_HEVC) scanHevcPackets(clip, input.get(), scan, abort);
    else if (codec == AV_CODEC_ID_H264) scanH264Packets(clip, input.get(), scan, abort);
    return scan;
}

}  // namespace engine

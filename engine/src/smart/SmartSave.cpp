#include "smart/SmartSave.h"

#include "bitstream/H264Headers.h"
#include "bitstream/ParameterSetMerge.h"
#include "common/ColourSpace.h"
#include "engine/SmartSave.h"
#include "output/MovieWriter.h"
#include "output/SoundWorker.h"
#include "smart/HevcJoin.h"
#include "smart/PacketCopier.h"
#include "smart/SeamError.h"
#include "smart/SmartCheck.h"
#include "smart/SoundCopier.h"
#include "smart/StretchAhead.h"
#include "smart/StretchEncoder.h"
#include "timeline/PictureGrid.h"
#include "timeline/TransitionWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace engine {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr double kSoundAheadSeconds = 30.0;
// MP2's polyphase analysis: a 512-tap window moved 32 samples at a time.
constexpr int kMp2Window = 512, kMp2Hop = 32;

// Adds `from` to `into`; false when a set of the same id holds something else.
bool mergeSets(const std::vector<h264::NalUnit>& from, std::vector<h264::NalUnit>& into) {
    return mergeParameterSets(from, into, [](const h264::NalUnit& u) { return h264::parameterSetId(u); });
}

// Whether a copied MPEG packet needs the source's sequence header or VOL in
// front: the first of a copied run when it has none, as it follows encoded
// pictures; with MPEG-2 also each later GOP without one, so a player can
// start at any GOP of the movie.
bool lacksHeaders(bool mpeg2, const AVPacket* packet, int64_t decodeIndex) {
    if (!mpeg2) return decodeIndex == 0 && !mpeg::readMpeg4Packet(packet->data, packet->size).volHeader;
    const mpeg::Mpeg2Packet p = mpeg::readMpeg2Packet(packet->data, packet->size);
    return (decodeIndex == 0 || p.gopHeader) && !p.sequenceHeader;
}

// A packet of `prefix` followed by `data`, flagged as `packet` is.
PacketPtr packetOf(const std::vector<uint8_t>& prefix, const uint8_t* data, size_t size, const AVPacket* packet) {
    PacketPtr made = makePacket();
    if (!made || av_new_packet(made.get(), static_cast<int>(prefix.size() + size)) < 0)
        throw EngineError("Out of memory");
    if (!prefix.empty()) std::memcpy(made->data, prefix.data(), prefix.size());
    if (size > 0) std::memcpy(made->data + prefix.size(), data, size);
    made->flags = packet->flags;
    return made;
}

PacketPtr withHeaders(const mpeg::Bytes& headers, const AVPacket* packet) {
    return packetOf(headers, packet->data, packet->size, packet);
}

// The output's avcC declares 4-byte NAL lengths; a source may use 1 to 4.
PacketPtr withOutputLengths(const AVPacket* packet, int lengthSize) {
    h264::Bytes framed;
    if (!h264::withFourByteLengths(packet->data, packet->size, lengthSize, framed))
        throw SeamError("a copied packet's NAL lengths do not add up");
    return packetOf(framed, nullptr, 0, packet);
}

// Two IDR pictures in a row must differ in idr_pic_id. Copied clips and
// encoded stretches number theirs each on their own, so where one meets
// another the later picture takes a new number when it repeats the earlier's.
class IdrSeams {
public:
    // Notes a packet (4-byte lengths) as the last one written so far.
    void written(const AVPacket* packet, const std::vector<h264::NalUnit>& sps, const std::vector<h264::NalUnit>& pps) {
        lastId_ = idOf(packet, sps, pps);
    }
    // The first packet of a segment, renumbered when it has to be; null
    // when `packet` can be written as it is. `nextId`: the number of the
    // packet after it, -1 when that is no IDR or unknown.
    PacketPtr renumbered(const AVPacket* packet, const std::vector<h264::NalUnit>& sps,
                         const std::vector<h264::NalUnit>& pps, int nextId) const {
        const int id = idOf(packet, sps, pps);
        if (id < 0 || id != lastId_) return nullptr;
        std::vector<h264::NalUnit> units;
        h264::splitLengthPrefixed(packet->data, packet->size, 4, units);
        const int fresh = h264::otherIdrPicId(id, {lastId_, nextId});
        for (h264::NalUnit& u : units)
            if (u.type == h264::kIdrSlice && !h264::setIdrPicId(u, fresh, sps, pps))
                throw SeamError("an IDR picture at a seam cannot be renumbered");
        const h264::Bytes framed = h264::joinLengthPrefixed(units);
        return packetOf(framed, nullptr, 0, packet);
    }

private:
    static int idOf(const AVPacket* packet, const std::vector<h264::NalUnit>& sps,
                    const std::vector<h264::NalUnit>& pps) {
        std::vector<h264::NalUnit> units;
        if (!h264::splitLengthPrefixed(packet->data, packet->size, 4, units)) return -1;
        for (const h264::NalUnit& u : units)
            if (u.type == h264::kIdrSlice) return h264::idrPicId(u, sps, pps);
        return -1;
    }
    int lastId_ = -1;
};

int maxId(const std::vector<h264::NalUnit>& sets) {
    int id = -1;
    for (const h264::NalUnit& u : sets) id = std::max(id, h264::parameterSetId(u));
    return id;
}

// x264's profile for H.264 profile_idc, and its rank.
int profileRank(int profile) {
    switch (profile & 0xFF) {
    case 66: return 0;
    case 77: return 1;
    default: return 2;
    }
}
const char* profileName(int rank) { return rank == 0 ? "baseline" : rank == 1 ? "main" : "high"; }

PlanInput planInput(const Timeline& timeline, const OutputProfile& profile) {
    PlanInput in;
    in.rateNum = profile.frameRate.num;
    in.rateDen = profile.frameRate.den;
    // The renderer's own count of pictures.
    in.outputPictures = timeline.duration() <= 0.0 ? 0 : pictureCount(timeline.duration(), profile.frameRate);
    for (const VideoClip& clip : timeline.videoClips()) {
        PlanClip c;
        c.start = clip.start;
        c.length = clip.end - clip.start;
        in.clips.push_back(c);
    }
    const TransitionWindow window =
        transitionWindow(timeline, in.clips.empty() ? 0.0 : in.clips[0].length, in.clips.size());
    in.window = window.present;
    in.windowStart = window.start;
    in.windowEnd = window.end;
    in.cut = window.cut;
    return in;
}

bool copyableContainer(const OutputProfile& profile) {
    // HEVC goes into a .mov only when the output settings asked for it (see smartOutputProfile).
    if (profile.videoEncoder == "libx264" || profile.videoEncoder == "libx265")
        return profile.muxer == "mov" || profile.muxer == "mp4" || profile.muxer == "matroska";
    return (profile.videoEncoder == "mpeg2video" && profile.muxer == "vob") ||
           (profile.videoEncoder == "mpeg4" && profile.muxer == "avi");
}

// Why a clip's VOL cannot stand beside the encoder's, in words.
std::string volDifference(const mpeg::Bytes& source, const mpeg::Bytes& encoder) {
    if (source == encoder) return {};
    const mpeg::Mpeg4Tools tools = mpeg::readMpeg4Tools(source);
    if (!tools.valid) return "its VOL header cannot be read";
    if (tools.notRectangular) return "its VOL header describes a shape that is not rectangular";
    if (tools.interlaced) return "its VOL header says it is interlaced";
    if (tools.sprite) return "its VOL header turns on sprites or global motion compensation";
    if (tools.quarterPel) return "its VOL header turns on quarter-pel motion";
    if (!tools.lowDelay) return "its VOL header allows B-frames";
    return "its VOL header differs from the encoder's (quantiser matrices, time resolution or other coding tools)";
}

// MPEG-2 and MPEG-4 Part 2: every GOP carries its own sequence header or
// VOL, so a copied clip can stand beside the encoded stretches only when
// its header decodes as the encoder's does.
void matchMpegHeaders(SmartSetup& setup, PlanInput& in, const OutputProfile& profile) {
    const bool mpeg2 = profile.videoEncoder == "mpeg2video";
    for (size_t k = 0; k < in.clips.size(); ++k)
        if (in.clips[k].refusal.empty()) {
            setup.lowDelay = !mpeg2 || setup.scans[k].sequence.lowDelay;  // the first copied clip's
            break;
        }
    std::vector<uint8_t> header;
    std::string failure;
    StretchSettings settings;
    settings.lowDelay = setup.lowDelay;
    try {
        header = StretchEncoder::firstPacket(profile, settings);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const mpeg::Mpeg2Sequence sequence = mpeg::readMpeg2Sequence(header.data(), header.size());
    const mpeg::Bytes vol = mpeg::mpeg4Vol(header.data(), header.size());
    for (size_t k = 0; k < in.clips.size(); ++k) {
        if (!in.clips[k].refusal.empty()) continue;
        if (!failure.empty()) in.clips[k].refusal = failure;
        else if (mpeg2) in.clips[k].refusal = mpeg::mpeg2Difference(setup.scans[k].sequence, sequence);
        else in.clips[k].refusal = volDifference(setup.scans[k].vol, vol);
        if (setup.scans[k].headers.empty() && in.clips[k].refusal.empty())
            in.clips[k].refusal = "its headers cannot be found to start a copied GOP with";
    }
}

// How far ahead of showing the copied packets are decoded.
void findCopyDelay(SmartSetup& setup) {
    for (const PlanSegment& s : setup.plan.segments) {
        if (s.kind != PlanSegment::Kind::Copy) continue;
        const auto& packets = setup.scans[s.clip].packets;
        auto at = std::find_if(packets.begin(), packets.end(),
                               [&](const ScannedPacket& p) { return p.idr && p.picture == s.sourceBegin; });
        for (int64_t k = 0; at != packets.end() && k < s.end - s.begin; ++at) {
            if (at->leading && at->picture < s.sourceBegin) continue;  // left out of the copy
            setup.copyDelay = std::max<int>(setup.copyDelay, static_cast<int>(k - (at->picture - s.sourceBegin)));
            ++k;
        }
    }
}

// The output's sound in the seconds the pictures last.
double soundSeconds(const Timeline& timeline, const OutputProfile& profile) {
    const int64_t pictures = planInput(timeline, profile).outputPictures;
    return pictures / av_q2d(profile.frameRate);
}

// Which of the sound's frames can be copied: AAC's, MP2's in a program
// stream and MP3's in an AVI, where every frame lies on the grid a full
// save's frames lie on.
void planSound(SmartSetup& setup, const Timeline& timeline, const OutputProfile& profile, const AbortFlag* abort) {
    const size_t clips = timeline.videoClips().size();
    const bool aac = profile.audioEncoder == "aac", mp2 = profile.audioEncoder == "mp2",
               mp3 = profile.audioEncoder == "libmp3lame";
    if (!aac && !mp2 && !mp3) {
        setup.sound.notes.assign(
            clips, "sound re-encoded: only AAC (.mov, .mp4, .mkv), MP2 (.mpg) and MP3 (.avi) sound is copied");
        return;
    }
    try {
        CodecContextPtr encoder = openSoundEncoder(profile);
        AudioComposer composer(timeline, encoder->sample_rate, encoder->ch_layout.nb_channels,
                               soundSeconds(timeline, profile), abort);
        SoundPlanInput in;
        in.frame = encoder->frame_size;
        in.samples = composer.sampleCount();
        in.freePriming = profile.muxer == "mov" || profile.muxer == "mp4";
        if (mp2) {
            // A frame's 36 subband samples per band are filtered from the 512
            // samples up to each; the encoder's priming (481) is that window
            // less one hop, so the window starts a sample after the frame is heard.
            in.blockStart = encoder->initial_padding - (kMp2Window - kMp2Hop);
            in.blockLength = in.frame + kMp2Window - kMp2Hop;
            in.overlapsNext = false;
        } else if (mp3) {
            // MP3 adds to that filterbank a transform overlapping each
            // granule with the next, and LAME looks 576 samples further
            // ahead: a frame's coded sound reaches 1105 samples past its own.
            // Two frames hold that (at a cut, one leaves a burst where the
            // next clip starts); a third is margin for other encoders.
            in.blockLength = 3 * in.frame;
        } else {
            in.blockLength = 2 * in.frame;
        }
        in.clips.resize(clips);
        setup.soundPaths.resize(clips);
        for (const AudioComposer::PlainSpan& span : composer.plainSpans()) {
            if (span.picture >= clips) continue;
            if (setup.soundPaths[span.picture].empty()) {
                setup.soundPaths[span.picture] = span.path;
                in.clips[span.picture] = scanSound(span.path, encoder.get(), abort);
            }
            if (span.path != setup.soundPaths[span.picture]) continue;  // a second file: encoded
            in.spans.push_back(SoundSpan{span.picture, span.begin, span.end, span.sourceOffset});
        }
        setup.sound = makeSoundPlan(in);
    } catch (const std::exception& e) {
        setup.sound = SoundPlan{};
        setup.sound.notes.assign(clips, std::string("sound re-encoded: ") + e.what());
    }
}

// What a copied clip must be to stand in the output.
OutputNeeds outputNeeds(const OutputProfile& profile) {
    OutputNeeds needs;
    const bool hevc = profile.videoEncoder == "libx265";
    needs.codec = profile.videoEncoder == "libx264" ? "h264" : hevc ? "hevc" : profile.videoEncoder;
    needs.copyableContainer = copyableContainer(profile);
    needs.width = profile.width;
    needs.height = profile.height;
    needs.rateNum = profile.frameRate.num;
    needs.rateDen = profile.frameRate.den;
    return needs;
}

// Scans every video clip and notes in `in` what the plan needs of it,
// refused with its reason where it cannot be copied. HEVC: the first clip
// whose 8 or 10 bits the output takes sets the movie's (needs.pixelFormat).
void scanClips(SmartSetup& setup, PlanInput& in, OutputNeeds& needs, const Timeline& timeline,
               const OutputProfile& profile, const AbortFlag* abort) {
    const bool hevc = profile.videoEncoder == "libx265";
    bool formatChosen = false;
    const auto& clips = timeline.videoClips();
    setup.scans.resize(clips.size());
    for (size_t k = 0; k < clips.size(); ++k) {
        try {
            if (needs.copyableContainer) setup.scans[k] = scanSource(clips[k], profile.height, needs.codec, abort);
            if (hevc && !formatChosen && hevcOutputFormat(setup.scans[k].facts.pixelFormat)) {
                needs.pixelFormat = setup.scans[k].facts.pixelFormat;
                formatChosen = true;
            }
            in.clips[k].refusal = copyRefusal(setup.scans[k].facts, needs);
        } catch (const std::exception& e) {
            in.clips[k].refusal = e.what();
        }
        in.clips[k].sourcePictures = setup.scans[k].pictures;
        in.clips[k].cutPoints = setup.scans[k].cutPoints;
        in.clips[k].copyEnds = setup.scans[k].copyEnds;
        in.clips[k].openGops = setup.scans[k].openGops;
        in.clips[k].leadingPictures = hevc;
        in.clips[k].firstPicture = setup.scans[k].firstPicture;
    }
}

// H.264: the copied pictures keep their parameter sets; two clips may share
// a set only when it is the same set, and every SPS of the movie states one
// picture buffer. Only clips that would copy anything count: one that is
// encoded whole keeps the reason it is.
void shareH264ParameterSets(SmartSetup& setup, PlanInput& in) {
    const SmartPlan first = makeSmartPlan(in);
    h264::ParameterSets shared;
    int dpb = 0, reorder = -1;
    for (size_t k = 0; k < in.clips.size(); ++k) {
        if (!first.clips[k].copied) continue;
        h264::ParameterSets trial = shared;
        const auto& own = setup.scans[k].parameterSets;
        // Every SPS of the movie states one picture buffer size: where it
        // changes at an IDR, a decoder drops the pictures still to be shown.
        int ownDpb = 0, ownReorder = 0;
        for (const h264::NalUnit& u : own.sps) {
            const h264::SpsInfo sps = h264::readSps(u);
            ownDpb = ownDpb == 0 || ownDpb == h264::dpbFrames(sps) ? h264::dpbFrames(sps) : -1;
            ownReorder = std::max(ownReorder, h264::reorderFrames(sps));
        }
        if (!mergeSets(own.sps, trial.sps) || !mergeSets(own.pps, trial.pps)) {
            in.clips[k].refusal = "its H.264 parameter sets clash with an earlier clip's";
        } else if (ownDpb <= 0) {
            in.clips[k].refusal = "its SPS state different decoded picture buffer sizes";
        } else if (dpb > 0 && ownDpb != dpb) {
            in.clips[k].refusal = "its decoded picture buffer (" + std::to_string(ownDpb) +
                                  " pictures) differs from an earlier copied clip's (" + std::to_string(dpb) +
                                  "), and a decoder would drop pictures where they meet";
        } else {
            shared = std::move(trial);
            dpb = ownDpb;
            reorder = std::max(reorder, ownReorder);
        }
    }
    setup.dpbFrames = dpb;
    setup.reorderFrames = reorder;
    setup.plan = makeSmartPlan(in);
}

// H.264: what the encoded stretches must fit: a free id, the copied profile.
void fitStretchesToCopied(SmartSetup& setup, PlanInput& in) {
    h264::ParameterSets copied;
    int rank = 0;
    for (size_t k = 0; k < in.clips.size(); ++k) {
        if (!setup.plan.clips[k].copied) continue;
        mergeSets(setup.scans[k].parameterSets.sps, copied.sps);
        mergeSets(setup.scans[k].parameterSets.pps, copied.pps);
        rank = std::max(rank, profileRank(setup.scans[k].profile));
        setup.encoderLevel = std::max(setup.encoderLevel, setup.scans[k].level);
    }
    setup.parameterSetId = std::max(maxId(copied.sps), maxId(copied.pps)) + 1;
    setup.encoderProfile = profileName(rank);
    if (setup.parameterSetId > 31) {
        for (PlanClip& c : in.clips)
            if (c.refusal.empty()) c.refusal = "its parameter set ids leave none free for the encoded stretches";
        setup.plan = makeSmartPlan(in);
    }
}

}  // namespace

SmartSetup prepareSmartSave(const Timeline& timeline, const OutputProfile& profile, const AbortFlag* abort) {
    SmartSetup setup;
    PlanInput in = planInput(timeline, profile);
    OutputNeeds needs = outputNeeds(profile);
    scanClips(setup, in, needs, timeline, profile, abort);
    if (abort && abort->raised()) throw stoppedError();

    if (profile.videoEncoder == "libx265") {
        setup.bitDepth = needs.pixelFormat == "yuv420p10le" ? 10 : 8;
        prepareHevcJoin(setup, in);
    } else if (needs.codec != "h264") {
        matchMpegHeaders(setup, in, profile);
        setup.plan = makeSmartPlan(in);
    } else {
        shareH264ParameterSets(setup, in);
        fitStretchesToCopied(setup, in);
    }
    findCopyDelay(setup);
    planSound(setup, timeline, profile, abort);
    return setup;
}

namespace {

StretchSettings stretchSettings(const SmartSetup& setup) {
    return StretchSettings{setup.parameterSetId, setup.encoderProfile, setup.encoderLevel,
                           setup.lowDelay,       setup.dpbFrames,      setup.reorderFrames,
                           setup.vpsId,          setup.bitDepth,       setup.x265Tools};
}

// The copied clips' readers, and the stream's parameter sets: the encoder's
// first (its profile is the highest of the copied ones), then every copied
// clip's.
struct CopiedClips {
    h264::ParameterSets sets;
    hevc::ParameterSets hevcSets;
    std::vector<std::unique_ptr<PacketCopier>> copiers;  // by video clip; null where nothing is copied
};

CopiedClips openCopiedClips(const SmartSetup& setup, const Timeline& timeline, const OutputProfile& profile,
                            const StretchEncoder& encoder, const AbortFlag* abort) {
    const bool h264 = profile.videoEncoder == "libx264";
    const bool hevc = profile.videoEncoder == "libx265";
    const auto& clips = timeline.videoClips();
    CopiedClips copied{encoder.sets(), encoder.hevcSets(), {}};
    copied.copiers.resize(clips.size());
    for (size_t k = 0; k < clips.size(); ++k) {
        if (!setup.plan.clips[k].copied) continue;
        if (h264 && (!mergeSets(setup.scans[k].parameterSets.sps, copied.sets.sps) ||
                     !mergeSets(setup.scans[k].parameterSets.pps, copied.sets.pps)))
            throw SeamError("parameter sets clash");
        if (hevc && !mergeHevcSets(setup.scans[k].hevcSets.sets, copied.hevcSets))
            throw SeamError("parameter sets clash");
        copied.copiers[k] = std::make_unique<PacketCopier>(clips[k], setup.scans[k], abort);
    }
    return copied;
}

void setExtradata(AVCodecParameters* params, const std::vector<uint8_t>& bytes) {
    params->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!params->extradata) throw EngineError("Out of memory");
    std::memcpy(params->extradata, bytes.data(), bytes.size());
    params->extradata_size = static_cast<int>(bytes.size());
}

// The video stream as the muxer sees it, its packets decoded `delay`
// pictures ahead of their showing.
CodecParametersPtr videoStreamParameters(const SmartSetup& setup, const OutputProfile& profile, int delay,
                                         const CopiedClips& copied) {
    const bool h264 = profile.videoEncoder == "libx264";
    const bool hevc = profile.videoEncoder == "libx265";
    CodecParametersPtr params(avcodec_parameters_alloc());
    if (!params) throw EngineError("Out of memory");
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->codec_id = h264                                   ? AV_CODEC_ID_H264
                       : hevc                                 ? AV_CODEC_ID_HEVC
                       : profile.videoEncoder == "mpeg2video" ? AV_CODEC_ID_MPEG2VIDEO
                                                              : AV_CODEC_ID_MPEG4;
    params->width = profile.width;
    params->height = profile.height;
    params->format = hevc && setup.bitDepth == 10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    params->sample_aspect_ratio = AVRational{1, 1};
    params->field_order = AV_FIELD_PROGRESSIVE;
    params->video_delay = delay;
    // Tagged as the renderer's pictures are; a copied clip's matrix already is this one.
    tagOutputParameters(params.get(), profile.height);
    if (h264) setExtradata(params.get(), h264::makeAvcC(copied.sets.sps, copied.sets.pps));
    if (hevc) {
        // Every set in the record and none in the packets: declared hvc1 where the container names it.
        setExtradata(params.get(), hevc::makeHvcC(copied.hevcSets));
        if (profile.muxer == "mp4" || profile.muxer == "mov") params->codec_tag = MKTAG('h', 'v', 'c', '1');
    }
    return params;
}

// The movie's sound, on its own thread from here: copied where the plan
// copies it, else made whole as a full save makes it.
class SmartSound {
public:
    SmartSound(const SmartSetup& setup, const Timeline& timeline, const OutputProfile& profile, MovieWriter& writer,
               double seconds, const AbortFlag* abort) {
        if (setup.sound.copiesAnything())
            copied_ =
                std::make_unique<SoundCopier>(setup.sound, setup.soundPaths, timeline, profile, writer, seconds, abort);
        else whole_ = std::make_unique<SoundWorker>(timeline, writer, seconds, abort);
    }
    void finish() {
        if (copied_) copied_->finish();
        else whole_->finish();
    }
    // The sound packets as written, for the read-back; null when none was copied.
    const std::vector<WrittenPacket>* written() const { return copied_ ? &copied_->written() : nullptr; }

private:
    std::unique_ptr<SoundCopier> copied_;
    std::unique_ptr<SoundWorker> whole_;
};

// The spans of the plan's encoded stretches, in order.
std::vector<StretchSpan> encodedSpans(const SmartPlan& plan) {
    std::vector<StretchSpan> spans;
    for (const PlanSegment& s : plan.segments)
        if (s.kind != PlanSegment::Kind::Copy) spans.push_back(StretchSpan{s.begin, s.end});
    return spans;
}

// Each later stretch's encoder, which must make the first one's parameter
// sets, as the stream declares only those.
StretchAhead::EncoderMaker sameSetsEncoder(StretchAhead::EncoderMaker newEncoder, const StretchEncoder& first,
                                           const OutputProfile& profile) {
    const bool h264 = profile.videoEncoder == "libx264";
    const bool hevc = profile.videoEncoder == "libx265";
    return [newEncoder = std::move(newEncoder), encoderSets = first.sets(), encoderHevcSets = first.hevcSets(), h264,
            hevc] {
        auto fresh = newEncoder();
        if (h264 && (fresh->sets().sps[0].bytes != encoderSets.sps[0].bytes ||
                     fresh->sets().pps[0].bytes != encoderSets.pps[0].bytes))
            throw SeamError("the encoder's parameter sets changed between stretches");
        if (hevc && (fresh->hevcSets().vps[0].bytes != encoderHevcSets.vps[0].bytes ||
                     fresh->hevcSets().sps[0].bytes != encoderHevcSets.sps[0].bytes ||
                     fresh->hevcSets().pps[0].bytes != encoderHevcSets.pps[0].bytes))
            throw SeamError("the encoder's parameter sets changed between stretches");
        return fresh;
    };
}

// Writes the movie's video packets, copied or encoded, segment after
// segment: each decoded `delay` pictures ahead of its segment's showing,
// one picture after another, so decode times rise across every seam.
class VideoPackets {
public:
    VideoPackets(MovieWriter& writer, const OutputProfile& profile, int delay, int64_t totalPictures,
                 const std::function<void(double)>& progress)
        : writer_(writer), h264_(profile.videoEncoder == "libx264"), hevc_(profile.videoEncoder == "libx265"),
          mpeg2_(profile.videoEncoder == "mpeg2video"), delay_(delay), pictureTime_(av_inv_q(profile.frameRate)),
          totalPictures_(totalPictures), progress_(progress) {}

    // A copied segment: the source's packets, with the headers, NAL lengths
    // and IDR numbers the movie needs where they differ.
    void copy(const PlanSegment& s, const SourceScan& scan, PacketCopier& copier) {
        const int64_t count = s.end - s.begin;
        copier.copy(s.sourceBegin, count, [&](AVPacket* p, int64_t k, int64_t picture) {
            const int64_t shownAt = s.begin + (picture - s.sourceBegin);
            PacketPtr changed;
            if (!h264_ && lacksHeaders(mpeg2_, p, k)) changed = withHeaders(scan.headers, p);
            else if (h264_ && scan.parameterSets.lengthSize != 4)
                changed = withOutputLengths(p, scan.parameterSets.lengthSize);
            else if (hevc_) changed = hevcCopiedPacket(p, scan.hevcSets.lengthSize, k == 0);
            const auto& sps = scan.parameterSets.sps;
            const auto& pps = scan.parameterSets.pps;
            if (h264_ && k == 0) {
                const int nextId = count > 1 ? scan.packets[copier.indexOf(s.sourceBegin) + 1].idrPicId : -1;
                if (PacketPtr renumbered = idrSeams_.renumbered(changed ? changed.get() : p, sps, pps, nextId))
                    changed = std::move(renumbered);
            }
            if (h264_ && k == count - 1) idrSeams_.written(changed ? changed.get() : p, sps, pps);
            put(changed ? changed.get() : p, s.begin, k, shownAt, true);
        });
    }

    // An encoded segment: the next stretch's packets; `sets` are the encoder's.
    void encoded(const PlanSegment& s, StretchAhead& stretches, const h264::ParameterSets& sets) {
        for (int64_t decodeIndex = 0;; ++decodeIndex) {
            PacketPtr p = stretches.next();
            if (!p) break;
            if (h264_ && decodeIndex == 0)
                if (PacketPtr renumbered = idrSeams_.renumbered(p.get(), sets.sps, sets.pps, -1)) {
                    renumbered->pts = p->pts;
                    p = std::move(renumbered);
                }
            if (h264_) idrSeams_.written(p.get(), sets.sps, sets.pps);
            put(p.get(), s.begin, decodeIndex, s.begin + p->pts, false);
        }
    }

    const std::vector<WrittenPacket>& written() const { return written_; }

private:
    void put(AVPacket* packet, int64_t segmentBegin, int64_t decodeIndex, int64_t shownAt, bool copied) {
        packet->pts = shownAt;
        packet->dts = segmentBegin - delay_ + decodeIndex;
        packet->duration = 1;
        if (packet->dts > packet->pts) throw SeamError("a packet would be decoded after it is shown");
        written_.push_back(noteWritten(packet, copied));
        writer_.writeVideoPacket(packet, pictureTime_);
        auto now = std::chrono::steady_clock::now();
        if (progress_ && now - lastReport_ >= kProgressInterval) {
            lastReport_ = now;
            progress_(std::min(99.9, 100.0 * written_.size() / std::max<int64_t>(totalPictures_, 1)));
        }
    }

    MovieWriter& writer_;
    const bool h264_, hevc_, mpeg2_;
    const int delay_;
    const AVRational pictureTime_;
    const int64_t totalPictures_;
    const std::function<void(double)>& progress_;
    std::chrono::steady_clock::time_point lastReport_ = std::chrono::steady_clock::now();
    IdrSeams idrSeams_;
    std::vector<WrittenPacket> written_;
};

}  // namespace

void runSmartSave(const SmartSetup& setup, const Timeline& timeline, const OutputProfile& profile,
                  const std::string& file, const std::string& shownName, const AbortFlag* abort,
                  const std::function<void(double)>& progress) {
    const SmartPlan& plan = setup.plan;
    const StretchSettings settings = stretchSettings(setup);
    auto newEncoder = [&] { return std::make_unique<StretchEncoder>(profile, settings, shownName); };
    auto encoder = newEncoder();
    const h264::ParameterSets encoderSets = encoder->sets();
    const CopiedClips copied = openCopiedClips(setup, timeline, profile, *encoder, abort);
    int64_t totalPictures = 0;
    for (const PlanSegment& s : plan.segments) totalPictures = std::max(totalPictures, s.end);
    const int delay = std::max(setup.copyDelay, encoder->reorderDelay());
    const CodecParametersPtr params = videoStreamParameters(setup, profile, delay, copied);

    // The sound goes on while the pictures wait for an encoded stretch; 30 s
    // of it covers a stretch around a transition many times over.
    MovieWriter writer(file, shownName, profile, abort, params.get(), kSoundAheadSeconds);
    const double fps = av_q2d(profile.frameRate);
    SmartSound sound(setup, timeline, profile, writer, totalPictures / fps, abort);
    // Every stretch is encoded from now on, on its own thread, while the
    // copied packets and the sound go into the file.
    StretchAhead::EncoderMaker laterEncoder = sameSetsEncoder(newEncoder, *encoder, profile);
    StretchAhead stretches(encodedSpans(plan), timeline, profile, std::move(encoder), laterEncoder, abort);
    VideoPackets video(writer, profile, delay, totalPictures, progress);
    for (const PlanSegment& s : plan.segments) {
        if (abort && abort->raised()) throw stoppedError();
        if (s.kind == PlanSegment::Kind::Copy) video.copy(s, setup.scans[s.clip], *copied.copiers[s.clip]);
        else video.encoded(s, stretches, encoderSets);
    }
    if (abort && abort->raised()) throw stoppedError();
    sound.finish();
    writer.finish();
    // The file replaces nothing until it reads back as it was written.
    const std::string fault = checkWrittenMovie(file, video.written(), 1.0 / fps, profile.videoEncoder == "libx264",
                                                profile.muxer != "vob", sound.written());
    if (!fault.empty()) throw SeamError("the written movie does not read back as planned: " + fault);
}

namespace {

// What a smart save into `outputPath` would do, prepared as the save prepares it.
SmartSetup prepareSaveInto(const Timeline& timeline, const std::string& outputPath) {
    const OutputProfile profile = smartOutputProfile(timeline, chooseProfile(outputPath, timeline.output));
    return prepareSmartSave(timeline, profile, nullptr);
}

}  // namespace

std::vector<std::string> smartSaveChoices(const Timeline& timeline, const std::string& outputPath) {
    if (!timeline.output.copyUnchanged) return allReencoded(timeline, kReencodeAsked);
    return pathLines(prepareSaveInto(timeline, outputPath).plan);
}

std::vector<std::string> pathLines(const SmartPlan& plan) {
    std::vector<std::string> lines;
    for (const ClipChoice& c : plan.clips) lines.push_back(c.reason);
    return lines;
}

std::vector<std::string> pathLines(const SmartSetup& setup) {
    std::vector<std::string> lines = pathLines(setup.plan);
    // A save that copies no pictures renders everything, its sound too.
    if (!setup.plan.copiesAnything()) return lines;
    for (size_t k = 0; k < lines.size() && k < setup.sound.notes.size(); ++k)
        if (!setup.sound.notes[k].empty()) lines[k] += "; " + setup.sound.notes[k];
    return lines;
}

std::vector<std::string> smartSaveSoundChoices(const Timeline& timeline, const std::string& outputPath) {
    return prepareSaveInto(timeline, outputPath).sound.notes;
}

std::vector<std::string> allReencoded(const Timeline& timeline, const std::string& why) {
    return std::vector<std::string>(timeline.videoClips().size(), "re-encoded: " + why);
}

}  // namespace engine

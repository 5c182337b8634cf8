/*
 * Builds an H.264 movie by copying unchanged stretches of source clips packet for packet and
 * encoding only the rest. prepareSmartSave scans each clip, refuses those whose container, codec
 * or parameter sets cannot be joined, and asks makeSmartPlan for copy and encode segments. It then
 * picks a free parameter set id, the encoder profile and level, and the decode lead the copied
 * packets need. runSmartSave writes the segments in order through one MovieWriter: PacketCopier
 * replays copied packets from an IDR, StretchEncoder encodes the other stretches, and one shared
 * step gives every packet picture-counted timestamps and interleaves the sound. SeamError marks a
 * seam that cannot be kept.
 */
#include "SmartRender.h"

#include "AudioComposer.h"
#include "MovieWriter.h"
#include "VideoComposer.h"
#include "engine/SmartSave.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

namespace engine {

namespace {

// Progress is reported at most once per 200 ms so callbacks do not slow the save.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

struct ParameterSets {
    std::vector<h264::NalUnit> sps, pps;
};

// Adds `from` to `into`; false when a set of the same id holds something else.
bool mergeSets(const std::vector<h264::NalUnit>& from, std::vector<h264::NalUnit>& into) {
    // Sets are matched only by id: a set whose id and bytes are already present is skipped, and a
    // new id is appended.
    for (const h264::NalUnit& unit : from) {
        const int id = h264::parameterSetId(unit);
        bool known = false;
        for (const h264::NalUnit& have : into) {
            if (h264::parameterSetId(have) != id) continue;
            // Returning here can leave `into` partly extended, so callers that must stay unchanged
            // on a clash merge into a copy.
            if (have.bytes != unit.bytes) return false;
            known = true;
        }
        if (!known) into.push_back(unit);
    }
    return true;
}

int maxId(const std::vector<h264::NalUnit>& sets) {
    // Starts at -1 so that an empty list makes maxId + 1 give 0, the first free id.
    int id = -1;
    for (const h264::NalUnit& u : sets) id = std::max(id, h264::parameterSetId(u));
    return id;
}

// x264's profile for H.264 profile_idc, and its rank.
int profileRank(int profile) {
    // Only the low byte is compared: 66 ranks 0 (baseline), 77 ranks 1 (main), and any other value
    // ranks 2 (high), so taking the maximum rank picks a profile that covers every copied clip.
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
    in.outputPictures = timeline.duration() <= 0.0
                            ? 0
                            : std::max<int64_t>(1, std::llround(timeline.duration() * av_q2d(profile.frameRate)));
    for (const VideoClip& clip : timeline.videoClips()) {
        PlanClip c;
        c.start = clip.start;
        c.length = clip.end - clip.start;
        in.clips.push_back(c);
    }
    // The plan is told where the transition falls on the output timeline, so it can keep copying
    // away from those pictures.
    const TransitionWindow window =
        transitionWindow(timeline, in.clips.empty() ? 0.0 : in.clips[0].length, in.clips.size());
    in.window = window.present;
    in.windowStart = window.start;
    in.windowEnd = window.end;
    in.cut = window.cut;
    return in;
}

// Encodes one stretch of pictures as closed GOPs that the copied pictures'
// decoder can tell apart: its SPS and PPS take their own id.
class StretchEncoder {
public:
    StretchEncoder(const SmartSetup& setup, const OutputProfile& profile, const std::string& shownName)
        : shownName_(shownName) {
        const AVCodec* codec = avcodec_find_encoder_by_name(profile.videoEncoder.c_str());
        if (!codec) throw EngineError("Cannot save " + shownName + ": the " + profile.videoEncoder + " encoder is missing");
        context_.reset(avcodec_alloc_context3(codec));
        packet_ = makePacket();
        if (!context_ || !packet_) throw EngineError("Out of memory");
        context_->width = profile.width;
        context_->height = profile.height;
        context_->pix_fmt = AV_PIX_FMT_YUV420P;
        context_->sample_aspect_ratio = AVRational{1, 1};
        context_->framerate = profile.frameRate;
        context_->time_base = av_inv_q(profile.frameRate);
        // A thread count of zero lets libavcodec choose the number of threads.
        context_->thread_count = 0;
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // parameter sets go into the avcC only
        // The level is set only when the copied clips gave one; otherwise the encoder chooses its
        // own.
        if (setup.encoderLevel > 0) context_->level = setup.encoderLevel;
        Options options;
        options.set("preset", "veryfast");
        // A CRF of 23 is used whenever the profile gives none or gives zero.
        options.set("crf", std::to_string(profile.crf > 0 ? profile.crf : 23).c_str());
        options.set("profile", setup.encoderProfile.c_str());
        // Asks x264 to number its SPS and PPS with the id the setup found free, so they cannot
        // collide with a copied clip's sets in the shared avcC.
        const std::string params = "sps-id=" + std::to_string(setup.parameterSetId);
        options.set("x264-params", params.c_str());
        int err = avcodec_open2(context_.get(), codec, options.slot());
        if (err < 0) throw EngineError(averrorText(err, "Cannot save " + shownName));
        for (h264::NalUnit& unit : h264::splitAnnexB(context_->extradata, context_->extradata_size)) {
            if (unit.type == h264::kSps) sets_.sps.push_back(unit);
            if (unit.type == h264::kPps) sets_.pps.push_back(unit);
        }
        // Exactly one SPS and one PPS, both carrying the asked id, are required; anything else is
        // a SeamError, so the caller can render the movie whole instead.
        if (sets_.sps.size() != 1 || sets_.pps.size() != 1 ||
            h264::parameterSetId(sets_.sps[0]) != setup.parameterSetId ||
            h264::parameterSetId(sets_.pps[0]) != setup.parameterSetId)
            throw SeamError("the encoder did not number its parameter sets as asked");
    }

    const ParameterSets& sets() const { return sets_; }
    // The number of pictures the encoder holds back for reordering; runSmartSave uses it as a
    // decode lead.
    int reorderDelay() const { return context_->has_b_frames; }

    // Sends a picture (pts = its index in the stretch), or null to drain; each
    // packet reaches `sink` with 4-byte NAL lengths, pts in pictures.
    template <typename Sink>
    void encode(const AVFrame* picture, Sink&& sink) {
        // A null picture starts draining; the loop then keeps taking packets until EOF.
        int err = avcodec_send_frame(context_.get(), picture);
        if (err < 0) throw EngineError(averrorText(err, "Cannot write " + shownName_));
        for (;;) {
            err = avcodec_receive_packet(context_.get(), packet_.get());
            // EAGAIN means the encoder wants more pictures, and EOF means draining is done; both
            // end this call normally.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) throw EngineError(averrorText(err, "Cannot write " + shownName_));
            std::vector<h264::NalUnit> units = h264::splitAnnexB(packet_->data, packet_->size);
            // In-band SPS and PPS are dropped because the stream carries every set once, in its
            // avcC.
            std::erase_if(units, [](const h264::NalUnit& u) { return u.type == h264::kSps || u.type == h264::kPps; });
            const h264::Bytes framed = h264::joinLengthPrefixed(units);
            PacketPtr out = makePacket();
            if (!out || av_new_packet(out.get(), static_cast<int>(framed.size())) < 0)
                throw EngineError("Out of memory");
            std::memcpy(out->data, framed.data(), framed.size());
            // The pts is the picture's index within the stretch, because the caller sets each
            // frame's pts that way.
            out->pts = packet_->pts;
            // Only the key flag is carried over.
            out->flags = packet_->flags & AV_PKT_FLAG_KEY;
            av_packet_unref(packet_.get());
            sink(out.get());
        }
    }

private:
    std::string shownName_;
    CodecContextPtr context_;
    PacketPtr packet_;
    ParameterSets sets_;
};

// Reads one clip's packets from an IDR on, as they are in the file.
class PacketCopier {
public:
    PacketCopier(const VideoClip& clip, const SourceScan& scan, const AbortFlag* abort)
        : path_(clip.path), scan_(scan), abort_(abort) {}

    // Calls sink(packet, decodeIndex) for `count` packets from the IDR showing `picture`.
    template <typename Sink>
    void copy(int64_t picture, int64_t count, Sink&& sink) {
        // The copy must start at an IDR that shows exactly the planned picture; a non-IDR packet
        // showing that picture does not count.
        auto first = std::find_if(scan_.packets.begin(), scan_.packets.end(),
                                  [&](const ScannedPacket& p) { return p.idr && p.picture == picture; });
        if (first == scan_.packets.end()) throw SeamError("no IDR where the plan cuts " + path_);
        const size_t from = static_cast<size_t>(first - scan_.packets.begin());
        // For example, an IDR at scanned packet 10 with a count of 5 needs packets 10 to 14, so
        // the scan must hold at least 15.
        if (from + count > scan_.packets.size()) throw SeamError("the plan copies more than " + path_ + " holds");
        seekTo(from);
        PacketPtr packet = makePacket();
        if (!packet) throw EngineError("Out of memory");
        for (int64_t k = 0; k < count; ++k) {
            const ScannedPacket& expected = scan_.packets[from + k];
            readVideoPacket(packet.get());
            // Matching each packet's dts to the scan ensures the bytes copied are the ones the
            // plan was made from.
            if (packet->dts != expected.dts) throw SeamError(path_ + " reads differently from its scan");
            // Side data is dropped so the source's own data is not carried into the output.
            av_packet_free_side_data(packet.get());
            sink(packet.get(), k, expected.picture);
            av_packet_unref(packet.get());
        }
        // This records where reading stands, so a following copy that starts right here reads on
        // without reopening the file.
        next_ = from + count;
    }

private:
    // Makes packet `index` the next one read: reading on, a seek to it, or
    // reading from the start when the seek landed past it.
    void seekTo(size_t index) {
        // When the file is already open at this packet, nothing needs to be done.
        if (input_ && next_ == index) return;
        const int64_t dts = scan_.packets[index].dts;
        PacketPtr probe = makePacket();
        if (!probe) throw EngineError("Out of memory");
        // The first attempt seeks backward to the wanted dts (at packet 0 it simply reads from the
        // start); the second reopens the file and reads from the start, for when the seek landed
        // past the packet.
        for (int attempt = 0; attempt < 2; ++attempt) {
            held_.reset();
            input_ = openLocalInput(path_, abort_, StreamInfo::HeadersIfEnough);
            for (unsigned i = 0; i < input_->nb_streams; ++i)
                if (static_cast<int>(i) != scan_.stream) input_->streams[i]->discard = AVDISCARD_ALL;
            if (attempt == 0 && index > 0) av_seek_frame(input_.get(), scan_.stream, dts, AVSEEK_FLAG_BACKWARD);
            while (peekVideoPacket(probe.get())) {
                if (probe->dts == dts) {
                    // The packet found by peeking is kept, so the next readVideoPacket returns it
                    // first instead of losing it.
                    held_ = std::move(probe);
                    next_ = index;
                    return;
                }
                // Once a dts beyond the wanted one appears, this attempt stops, on the expectation
                // that dts values rise through the file.
                const bool past = probe->dts > dts;
                av_packet_unref(probe.get());
                if (past) break;
            }
        }
        throw SeamError("cannot find the packet to copy in " + path_);
    }

    bool peekVideoPacket(AVPacket* packet) {
        for (;;) {
            // Abort is checked before every read, so a stop takes effect even while a long run of
            // packets is being skipped.
            if (abort_ && abort_->raised()) throw EngineError("Stopped");
            int err = av_read_frame(input_.get(), packet);
            if (err == AVERROR_EOF) return false;
            if (err < 0) throw EngineError(averrorText(err, "Cannot read " + path_));
            // Packets of other streams are released and reading continues.
            if (packet->stream_index == scan_.stream) return true;
            av_packet_unref(packet);
        }
    }

    void readVideoPacket(AVPacket* packet) {
        // A packet held back by seekTo is handed over before any new read.
        if (held_) {
            av_packet_move_ref(packet, held_.get());
            held_.reset();
            return;
        }
        if (!peekVideoPacket(packet)) throw SeamError(path_ + " ended before the packets to copy");
    }

    std::string path_;
    // Only a reference is kept, so the scan must outlive the copier; in runSmartSave both the
    // scans and the copiers live through the whole save.
    const SourceScan& scan_;
    const AbortFlag* abort_;
    InputContextPtr input_;
    PacketPtr held_;
    size_t next_ = 0;
};

}  // namespace

SmartSetup prepareSmartSave(const Timeline& timeline, const OutputProfile& profile, const AbortFlag* abort) {
    SmartSetup setup;
    PlanInput in = planInput(timeline, profile);
    OutputNeeds needs;
    // The encoder name libx264 is matched as h264; any other encoder name is passed through
    // unchanged.
    needs.codec = profile.videoEncoder == "libx264" ? "h264" : profile.videoEncoder;
    needs.copyableContainer = profile.muxer == "mov" || profile.muxer == "mp4" || profile.muxer == "matroska";
    needs.width = profile.width;
    needs.height = profile.height;
    needs.rateNum = profile.frameRate.num;
    needs.rateDen = profile.frameRate.den;

    const auto& clips = timeline.videoClips();
    setup.scans.resize(clips.size());
    for (size_t k = 0; k < clips.size(); ++k) {
        try {
            // Clips are scanned only when both the container and the codec allow copying;
            // otherwise the scan stays default and copyRefusal judges its facts.
            if (needs.copyableContainer && needs.codec == "h264")
                setup.scans[k] = scanSource(clips[k], profile.height, abort);
            in.clips[k].refusal = copyRefusal(setup.scans[k].facts, needs);
        } catch (const std::exception& e) {
            // A failed scan does not fail the save: its message becomes the clip's refusal, so
            // that clip is encoded.
            in.clips[k].refusal = e.what();
        }
        // Picture counts and cut points are passed on even for refused clips.
        in.clips[k].sourcePictures = setup.scans[k].pictures;
        in.clips[k].cutPoints = setup.scans[k].cutPoints;
    }
    if (abort && abort->raised()) throw EngineError("Stopped");

    // The copied pictures keep their parameter sets; two clips may share a
    // set only when it is the same set.
    ParameterSets shared;
    for (size_t k = 0; k < clips.size(); ++k) {
        if (!in.clips[k].refusal.empty()) continue;
        // The merge works on a copy, so a clash leaves the sets gathered from earlier clips
        // untouched.
        ParameterSets trial = shared;
        const auto& own = setup.scans[k].parameterSets;
        if (!mergeSets(own.sps, trial.sps) || !mergeSets(own.pps, trial.pps))
            in.clips[k].refusal = "its H.264 parameter sets clash with an earlier clip's";
        else
            shared = std::move(trial);
    }
    setup.plan = makeSmartPlan(in);

    // What the encoded stretches must fit: a free id, the copied profile.
    ParameterSets copied;
    int rank = 0;
    for (size_t k = 0; k < clips.size(); ++k) {
        // Only clips the plan actually copies count toward the ids, profile and level.
        if (!setup.plan.clips[k].copied) continue;
        mergeSets(setup.scans[k].parameterSets.sps, copied.sps);
        mergeSets(setup.scans[k].parameterSets.pps, copied.pps);
        rank = std::max(rank, profileRank(setup.scans[k].profile));
        setup.encoderLevel = std::max(setup.encoderLevel, setup.scans[k].level);
    }
    // For example, copied SPS ids 0 and 1 and PPS id 0 give id 2 for the encoded stretches.
    setup.parameterSetId = std::max(maxId(copied.sps), maxId(copied.pps)) + 1;
    setup.encoderProfile = profileName(rank);
    // H.264 SPS ids run from 0 to 31, so when none is free, every clip not yet refused is refused
    // and the rebuilt plan copies nothing.
    if (setup.parameterSetId > 31) {
        for (PlanClip& c : in.clips)
            if (c.refusal.empty()) c.refusal = "its parameter set ids leave none free for the encoded stretches";
        setup.plan = makeSmartPlan(in);
    }

    // How far ahead of showing the copied packets are decoded.
    for (const PlanSegment& s : setup.plan.segments) {
        if (s.kind != PlanSegment::Kind::Copy) continue;
        const auto& packets = setup.scans[s.clip].packets;
        auto first = std::find_if(packets.begin(), packets.end(),
                                  [&](const ScannedPacket& p) { return p.idr && p.picture == s.sourceBegin; });
        // For packet k in decode order showing picture p, the lead is k minus (p minus the IDR's
        // picture). For example, packets showing 0, 3 and 1 give leads 0, -2 and 1, so the copy
        // delay is 1.
        for (int64_t k = 0; first != packets.end() && k < s.end - s.begin && first + k != packets.end(); ++k)
            setup.copyDelay = std::max<int>(setup.copyDelay, static_cast<int>(k - (first[k].picture - s.sourceBegin)));
    }
    return setup;
}

void runSmartSave(const SmartSetup& setup, const Timeline& timeline, const OutputProfile& profile,
                  const std::string& file, const std::string& shownName, const AbortFlag* abort,
                  const std::function<void(double)>& progress) {
    const SmartPlan& plan = setup.plan;
    const auto& clips = timeline.videoClips();

    // The stream's parameter sets: the encoder's first (its profile is the
    // highest of the copied ones), then every copied clip's.
    auto encoder = std::make_unique<StretchEncoder>(setup, profile, shownName);
    const ParameterSets encoderSets = encoder->sets();
    ParameterSets all = encoderSets;
    int64_t totalPictures = 0;
    std::vector<std::unique_ptr<PacketCopier>> copiers(clips.size());
    for (size_t k = 0; k < clips.size(); ++k) {
        if (!plan.clips[k].copied) continue;
        // Copied clips' sets join after the encoder's; a clash here is a SeamError.
        if (!mergeSets(setup.scans[k].parameterSets.sps, all.sps) ||
            !mergeSets(setup.scans[k].parameterSets.pps, all.pps))
            throw SeamError("parameter sets clash");
        copiers[k] = std::make_unique<PacketCopier>(clips[k], setup.scans[k], abort);
    }
    // The movie's length in pictures is the largest segment end.
    for (const PlanSegment& s : plan.segments) totalPictures = std::max(totalPictures, s.end);
    // One delay serves every segment: the larger of the copied packets' lead and the encoder's
    // reorder depth.
    const int delay = std::max(setup.copyDelay, encoder->reorderDelay());

    // The video stream as the muxer sees it.
    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> params(
        avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
    if (!params) throw EngineError("Out of memory");
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->codec_id = AV_CODEC_ID_H264;
    params->width = profile.width;
    params->height = profile.height;
    params->format = AV_PIX_FMT_YUV420P;
    params->sample_aspect_ratio = AVRational{1, 1};
    params->field_order = AV_FIELD_PROGRESSIVE;
    params->video_delay = delay;
    // Tagged as the renderer's pictures are; a copied clip's matrix already is this one.
    const bool hd = profile.height >= 720;
    params->color_range = AVCOL_RANGE_MPEG;
    params->color_space = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    params->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    params->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    const h264::Bytes avcC = h264::makeAvcC(all.sps, all.pps);
    // The extradata buffer is zero-padded as libavcodec requires.
    params->extradata = static_cast<uint8_t*>(av_mallocz(avcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!params->extradata) throw EngineError("Out of memory");
    std::memcpy(params->extradata, avcC.data(), avcC.size());
    params->extradata_size = static_cast<int>(avcC.size());

    MovieWriter writer(file, shownName, profile, abort, params.get());
    const double fps = av_q2d(profile.frameRate);
    const AVRational pictureTime = av_inv_q(profile.frameRate);
    // The sound runs exactly as long as the pictures, totalPictures / fps seconds.
    AudioComposer audio(timeline, writer.sampleRate(), writer.channels(), totalPictures / fps, abort);
    std::vector<std::vector<float>> samples(writer.channels(), std::vector<float>(writer.audioFrameSize()));
    std::vector<float*> planes;
    for (auto& s : samples) planes.push_back(s.data());
    auto writeAudioUntil = [&](int64_t until) {
        while (audio.position() < until) {
            int n = audio.next(writer.audioFrameSize(), planes.data());
            if (n <= 0) break;
            writer.writeAudio(planes.data(), n);
        }
    };

    int64_t written = 0;
    auto lastReport = std::chrono::steady_clock::now();
    // Every packet, copied or encoded: decoded `delay` pictures ahead of the
    // segment's showing, one picture after another, so decode times rise
    // across every seam.
    auto put = [&](AVPacket* packet, int64_t segmentBegin, int64_t decodeIndex, int64_t shownAt) {
        packet->pts = shownAt;
        // For example, a segment at 100 with a delay of 2 decodes its first packet at 98; the
        // previous segment's last packet decodes at 97, so dts rises by one across the seam as
        // long as every segment puts exactly end - begin packets.
        packet->dts = segmentBegin - delay + decodeIndex;
        packet->duration = 1;
        // A lead larger than `delay` would make dts exceed pts, which the muxer cannot keep; this
        // is a SeamError.
        if (packet->dts > packet->pts) throw SeamError("a packet would be decoded after it is shown");
        // Sound is written up to the end of the picture being decoded, so the file stays
        // interleaved.
        writeAudioUntil(std::llround((segmentBegin + decodeIndex + 1) / fps * writer.sampleRate()));
        writer.writeVideoPacket(packet, pictureTime);
        ++written;
        auto now = std::chrono::steady_clock::now();
        if (progress && now - lastReport >= kProgressInterval) {
            lastReport = now;
            progress(std::min(99.9, 100.0 * written / std::max<int64_t>(totalPictures, 1)));
        }
    };

    for (const PlanSegment& s : plan.segments) {
        if (abort && abort->raised()) throw EngineError("Stopped");
        if (s.kind == PlanSegment::Kind::Copy) {
            copiers[s.clip]->copy(s.sourceBegin, s.end - s.begin, [&](AVPacket* p, int64_t k, int64_t picture) {
                // The shown time comes from the scanned picture, not the packet's order, so
                // reordered pictures keep their places.
                put(p, s.begin, k, s.begin + (picture - s.sourceBegin));
            });
            continue;
        }
        // Each encoded stretch gets a fresh encoder; the first one, made before writing, is used
        // for the first stretch that needs encoding.
        if (!encoder) encoder = std::make_unique<StretchEncoder>(setup, profile, shownName);
        // The avcC is already written, so a fresh encoder must produce byte-identical SPS and PPS.
        if (encoder->sets().sps[0].bytes != encoderSets.sps[0].bytes ||
            encoder->sets().pps[0].bytes != encoderSets.pps[0].bytes)
            throw SeamError("the encoder's parameter sets changed between stretches");
        VideoComposer composer(timeline, profile.width, profile.height, profile.frameRate, abort);
        // The composer starts at this stretch's first picture, counted in output pictures.
        composer.skipTo(s.begin);
        int64_t decodeIndex = 0;
        auto sink = [&](AVPacket* p) {
            if (p->pts < 0 || p->pts >= s.end - s.begin) throw SeamError("the encoder returned a stray picture");
            put(p, s.begin, decodeIndex++, s.begin + p->pts);
        };
        for (int64_t i = s.begin; i < s.end; ++i) {
            FramePtr picture = composer.next();
            if (!picture) throw EngineError("Cannot render picture " + std::to_string(i));
            picture->pts = i - s.begin;
            picture->pict_type = i == s.begin ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            encoder->encode(picture.get(), sink);
        }
        // Drains pictures the encoder still holds back for reordering.
        encoder->encode(nullptr, sink);
        // A missing packet would leave a gap in the dts sequence and shift every packet after it.
        if (decodeIndex != s.end - s.begin) throw SeamError("the encoder dropped pictures");
        encoder.reset();
    }
    if (abort && abort->raised()) throw EngineError("Stopped");
    writeAudioUntil(audio.sampleCount());
    writer.finish();
}

// Gives one reason line per video clip: if copying was not asked for, every clip gets the same
// line; otherwise the plan's reasons come from a setup made without an abort flag.
std::vector<std::string> smartSaveChoices(const Timeline& timeline, const std::string& outputPath) {
    const OutputProfile profile = chooseProfile(outputPath, timeline.output);
    std::vector<std::string> lines;
    if (!timeline.output.copyUnchanged) {
        for (size_t k = 0; k < timeline.videoClips().size(); ++k) lines.push_back("re-encoded: re-encoding was asked for");
        return lines;
    }
    const SmartSetup setup = prepareSmartSave(timeline, profile, nullptr);
    for (const ClipChoice& c : setup.plan.clips) lines.push_back(c.reason);
    return lines;
}

}  // namespace engine

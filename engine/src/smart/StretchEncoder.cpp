#include "smart/StretchEncoder.h"

#include "bitstream/H264Headers.h"
#include "common/ColourSpace.h"
#include "output/VideoEncoderSetup.h"
#include "smart/SeamError.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace engine {

namespace {

// x265's quality for the HEVC stretches.
constexpr int kHevcCrf = 26;

// The cores this process may run on.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

StretchEncoder::StretchEncoder(const OutputProfile& profile, const StretchSettings& settings,
                               const std::string& shownName)
    : shownName_(shownName), h264_(profile.videoEncoder == "libx264"), hevc_(profile.videoEncoder == "libx265") {
    const AVCodec* codec = profileEncoder(profile.videoEncoder, shownName);
    context_.reset(avcodec_alloc_context3(codec));
    packet_ = makePacket();
    if (!context_ || !packet_) throw EngineError("Out of memory");
    // The profile's quality where it gives one, else the full save's.
    const VideoQuality quality = h264_ ? VideoQuality{0, profile.crf > 0 ? profile.crf : kDefaultCrf}
                                 : hevc_
                                     ? VideoQuality{0, kHevcCrf}
                                     : VideoQuality{profile.quantiser > 0 ? profile.quantiser : kDefaultQuantiser, 0};
    Options options;
    setUpVideoEncoder(context_.get(), profile,
                      hevc_ && settings.bitDepth == 10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P, quality, options);
    if (h264_) {
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // parameter sets go into the avcC only
        if (settings.level > 0) context_->level = settings.level;
        options.set("profile", settings.profileName.c_str());
        // By itself x264 runs one and a half frame threads a core. A stretch
        // shares the cores with the copy, the sound and its own decoding, so
        // one a core encodes it as fast, and each thread not started saves
        // about 10 MB of 720p pictures.
        context_->thread_count = usableCores();
        // x264's lookahead thread keeps one frame ahead rather than its own
        // choice of B-frames + 1: the same pictures, byte for byte, and about
        // 10 MB less at 720p.
        std::string params = "sps-id=" + std::to_string(settings.parameterSetId) + ":sync-lookahead=1";
        // A decoder drops the pictures still waiting to be shown where the
        // buffer's size changes at an IDR: the stretches state the copied
        // clips' size, and reorder no deeper than they do.
        if (settings.dpbFrames > 0) params += ":dpb-size=" + std::to_string(settings.dpbFrames);
        if (settings.reorderFrames >= 0 && (settings.reorderFrames < 2 || settings.dpbFrames < 4))
            params += ":b-pyramid=none";
        if (settings.reorderFrames == 0 || (settings.dpbFrames > 0 && settings.dpbFrames < 2)) params += ":bframes=0";
        options.set("x264-params", params.c_str());
    } else if (hevc_) {
        openHevc(settings, options);
    } else {
        // The full save's settings, with closed GOPs and no B-frames, so a
        // stretch needs nothing from the pictures around it.
        tagOutputEncoder(context_.get(), profile.height);
        context_->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        context_->max_b_frames = 0;
        options.set("sc_threshold", "1000000000");  // closed GOPs need scene cuts off
        if (profile.videoEncoder == "mpeg2video" && settings.lowDelay) context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    int err = avcodec_open2(context_.get(), codec, options.slot());
    if (err < 0) throw EngineError(averrorText(err, "Cannot save " + shownName));
    if (hevc_) takeHevcSets(settings);
    if (!h264_) return;
    for (h264::NalUnit& unit : h264::splitAnnexB(context_->extradata, context_->extradata_size)) {
        if (unit.type == h264::kSps) sets_.sps.push_back(unit);
        if (unit.type == h264::kPps) sets_.pps.push_back(unit);
    }
    if (sets_.sps.size() != 1 || sets_.pps.size() != 1 ||
        h264::parameterSetId(sets_.sps[0]) != settings.parameterSetId ||
        h264::parameterSetId(sets_.pps[0]) != settings.parameterSetId)
        throw SeamError("the encoder did not number its parameter sets as asked");
    if (settings.dpbFrames > 0) {
        const h264::SpsInfo own = h264::readSps(sets_.sps[0]);
        if (h264::dpbFrames(own) != settings.dpbFrames || h264::reorderFrames(own) > settings.reorderFrames)
            throw SeamError("the encoded stretches' picture buffer cannot be made the copied clips'");
    }
}

// libx265 at the copied clips' profile and level, closed GOPs, its
// parameter sets in the extradata only, to be renumbered and declared
// beside the copied clips'.
void StretchEncoder::openHevc(const StretchSettings& settings, Options& options) {
    context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!settings.profileName.empty()) options.set("profile", settings.profileName.c_str());
    // No B-frames: every stretch picture is shown once decoded, so none is
    // still waiting where a copied CRA, made BLA, starts a new sequence
    // (libde265 shows such waiting pictures out of order).
    std::string params = "log-level=error:info=0:open-gop=0:annexb=1:bframes=0";
    // level-idc takes the level times ten; general_level_idc is it times thirty.
    if (settings.level > 0) params += ":level-idc=" + std::to_string(settings.level / 3);
    if (!settings.x265Tools.empty()) params += ":" + settings.x265Tools;
    options.set("x265-params", params.c_str());
    ppsId_ = settings.parameterSetId;
}

void StretchEncoder::takeHevcSets(const StretchSettings& settings) {
    for (hevc::NalUnit& unit : hevc::splitAnnexB(context_->extradata, context_->extradata_size)) {
        if (unit.type == hevc::kVps) hevcSets_.vps.push_back(unit);
        if (unit.type == hevc::kSps) hevcSets_.sps.push_back(unit);
        if (unit.type == hevc::kPps) hevcSets_.pps.push_back(unit);
    }
    if (hevcSets_.vps.size() != 1 || hevcSets_.sps.size() != 1 || hevcSets_.pps.size() != 1 ||
        !hevc::renumberVps(hevcSets_.vps[0], settings.vpsId) ||
        !hevc::renumberSps(hevcSets_.sps[0], settings.vpsId, settings.parameterSetId) ||
        !hevc::renumberPps(hevcSets_.pps[0], settings.parameterSetId, settings.parameterSetId))
        throw SeamError("the HEVC encoder's parameter sets cannot be given ids of their own");
}

AVFrame* StretchEncoder::inEncoderFormat(AVFrame* picture) {
    if (!picture || picture->format == context_->pix_fmt) return picture;
    if (!toTenBits_) {
        toTenBits_.reset(sws_getContext(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                        context_->width, context_->height, context_->pix_fmt, SWS_POINT, nullptr,
                                        nullptr, nullptr));
        if (!toTenBits_)
            throw EngineError(ErrorKind::Unsupported,
                              "Cannot save " + shownName_ + ": the pictures cannot be made 10-bit", shownName_);
    }
    tenBit_ = makeFrame();
    if (!tenBit_) throw EngineError("Out of memory");
    tenBit_->format = context_->pix_fmt;
    tenBit_->width = context_->width;
    tenBit_->height = context_->height;
    if (av_frame_get_buffer(tenBit_.get(), 0) < 0 || av_frame_copy_props(tenBit_.get(), picture) < 0)
        throw EngineError("Out of memory");
    sws_scale(toTenBits_.get(), picture->data, picture->linesize, 0, picture->height, tenBit_->data, tenBit_->linesize);
    return tenBit_.get();
}

void StretchEncoder::encode(AVFrame* picture, const std::function<void(AVPacket*)>& sink) {
    picture = inEncoderFormat(picture);
    // The MPEG-family encoders take a fixed quantiser from each picture.
    if (picture && (context_->flags & AV_CODEC_FLAG_QSCALE)) picture->quality = context_->global_quality;
    int err = avcodec_send_frame(context_.get(), picture);
    if (err < 0) throw fileError(err, "Cannot write " + shownName_, shownName_);
    for (;;) {
        err = avcodec_receive_packet(context_.get(), packet_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) throw fileError(err, "Cannot write " + shownName_, shownName_);
        if (hevc_) {
            sendHevc(sink);
            continue;
        }
        if (!h264_) {
            av_packet_free_side_data(packet_.get());
            sink(packet_.get());
            av_packet_unref(packet_.get());
            continue;
        }
        std::vector<h264::NalUnit> units = h264::splitAnnexB(packet_->data, packet_->size);
        std::erase_if(units, [](const h264::NalUnit& u) { return u.type == h264::kSps || u.type == h264::kPps; });
        sendFramed(h264::joinLengthPrefixed(units), sink);
    }
}

// The encoder's packet as `framed` bytes, with its time and key flag.
void StretchEncoder::sendFramed(const h264::Bytes& framed, const std::function<void(AVPacket*)>& sink) {
    PacketPtr out = makePacket();
    if (!out || av_new_packet(out.get(), static_cast<int>(framed.size())) < 0) throw EngineError("Out of memory");
    std::memcpy(out->data, framed.data(), framed.size());
    out->pts = packet_->pts;
    out->flags = packet_->flags & AV_PKT_FLAG_KEY;
    av_packet_unref(packet_.get());
    sink(out.get());
}

// The packet with 4-byte lengths, its slices pointing at the renumbered PPS.
void StretchEncoder::sendHevc(const std::function<void(AVPacket*)>& sink) {
    std::vector<hevc::NalUnit> units = hevc::splitAnnexB(packet_->data, packet_->size);
    std::erase_if(units, [](const hevc::NalUnit& u) {
        return u.type == hevc::kVps || u.type == hevc::kSps || u.type == hevc::kPps ||
               u.type == hevc::kAccessUnitDelimiter;
    });
    for (hevc::NalUnit& u : units)
        if (hevc::isSlice(u.type) && !hevc::renumberSlice(u, ppsId_))
            throw SeamError("an encoded HEVC slice cannot be pointed at the stretches' parameter sets");
    sendFramed(h264::joinLengthPrefixed(units), sink);
}

std::vector<uint8_t> StretchEncoder::firstPacket(const OutputProfile& profile, const StretchSettings& settings) {
    StretchEncoder encoder(profile, settings, "");
    FramePtr grey = makeFrame();
    if (!grey) throw EngineError("Out of memory");
    grey->format = AV_PIX_FMT_YUV420P;
    grey->width = profile.width;
    grey->height = profile.height;
    if (av_frame_get_buffer(grey.get(), 0) < 0) throw EngineError("Out of memory");
    for (int plane = 0; plane < 3; ++plane)
        std::memset(grey->data[plane], 128,
                    static_cast<size_t>(grey->linesize[plane]) * (plane ? (profile.height + 1) / 2 : profile.height));
    tagOutputPicture(grey.get(), profile.height);
    grey->pts = 0;
    std::vector<uint8_t> first;
    auto keep = [&](AVPacket* p) {
        if (first.empty()) first.assign(p->data, p->data + p->size);
    };
    encoder.encode(grey.get(), keep);
    encoder.encode(nullptr, keep);
    return first;
}

}  // namespace engine

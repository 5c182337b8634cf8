/*
 * Opens the encoder that the profile names for one stretch, asks it to number its SPS and PPS with
 * the given id through x264-params, and keeps those sets from the extradata the global-header flag
 * produces. encode sends a picture, or null to drain, and then takes every packet that is ready.
 * It drops any in-band SPS or PPS, reframes the remaining units with length prefixes and hands the
 * sink a fresh packet that carries only the pts and the key flag.
 */
#include "StretchEncoder.h"

#include "SmartRender.h"

#include <cstring>

namespace engine {

StretchEncoder::StretchEncoder(const OutputProfile& profile, int parameterSetId, const std::string& profileName,
                               int level, const std::string& shownName)
    : shownName_(shownName) {
    const AVCodec* codec = avcodec_find_encoder_by_name(profile.videoEncoder.c_str());
    if (!codec) throw EngineError("Cannot save " + shownName + ": the " + profile.videoEncoder + " encoder is missing");
    context_.reset(avcodec_alloc_context3(codec));
    packet_ = makePacket();
    if (!context_ || !packet_) throw EngineError("Out of memory");
    context_->width = profile.width;
    context_->height = profile.height;
    // Planar 4:2:0 pictures with square pixels.
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->sample_aspect_ratio = AVRational{1, 1};
    context_->framerate = profile.frameRate;
    // A time base of one frame makes pts a picture count.
    context_->time_base = av_inv_q(profile.frameRate);
    // Zero lets libavcodec choose the number of threads.
    context_->thread_count = 0;
    context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // parameter sets go into the avcC only
    // A level of 0 leaves the choice to the encoder.
    if (level > 0) context_->level = level;
    Options options;
    options.set("preset", "veryfast");
    // A crf of zero or less in the profile falls back to 23.
    options.set("crf", std::to_string(profile.crf > 0 ? profile.crf : 23).c_str());
    options.set("profile", profileName.c_str());
    const std::string params = "sps-id=" + std::to_string(parameterSetId);
    options.set("x264-params", params.c_str());
    int err = avcodec_open2(context_.get(), codec, options.slot());
    if (err < 0) throw EngineError(averrorText(err, "Cannot save " + shownName));
    // The extradata is split as start-code-delimited units.
    for (h264::NalUnit& unit : h264::splitAnnexB(context_->extradata, context_->extradata_size)) {
        if (unit.type == h264::kSps) sets_.sps.push_back(unit);
        if (unit.type == h264::kPps) sets_.pps.push_back(unit);
    }
    // Exactly one SPS and one PPS, both carrying the requested id, are required.
    if (sets_.sps.size() != 1 || sets_.pps.size() != 1 || h264::parameterSetId(sets_.sps[0]) != parameterSetId ||
        h264::parameterSetId(sets_.pps[0]) != parameterSetId)
        throw SeamError("the encoder did not number its parameter sets as asked");
}

void StretchEncoder::encode(const AVFrame* picture, const std::function<void(AVPacket*)>& sink) {
    int err = avcodec_send_frame(context_.get(), picture);
    if (err < 0) throw EngineError(averrorText(err, "Cannot write " + shownName_));
    for (;;) {
        err = avcodec_receive_packet(context_.get(), packet_.get());
        // EAGAIN means the encoder wants another picture, and EOF means the drain is complete.
        // Both end the call normally.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) throw EngineError(averrorText(err, "Cannot write " + shownName_));
        std::vector<h264::NalUnit> units = h264::splitAnnexB(packet_->data, packet_->size);
        // The parameter sets travel only in the avcC, so in-band copies are removed.
        std::erase_if(units, [](const h264::NalUnit& u) { return u.type == h264::kSps || u.type == h264::kPps; });
        const h264::Bytes framed = h264::joinLengthPrefixed(units);
        PacketPtr out = makePacket();
        if (!out || av_new_packet(out.get(), static_cast<int>(framed.size())) < 0) throw EngineError("Out of memory");
        std::memcpy(out->data, framed.data(), framed.size());
        out->pts = packet_->pts;
        out->flags = packet_->flags & AV_PKT_FLAG_KEY;
        // packet_ is released before the sink runs, so the next receive can reuse it.
        av_packet_unref(packet_.get());
        sink(out.get());
    }
}

}  // namespace engine

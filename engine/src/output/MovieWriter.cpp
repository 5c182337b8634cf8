/*
 * Writes a movie file through libavformat. The constructor builds the output context, opens a
 * video encoder (or a stream that takes copied packets) and an audio encoder, opens the local file
 * for writing, writes the header, and hands every packet to a PacketMuxer with a queue limit per
 * stream. Encoded frames and ready packets alike are rescaled into their stream's time base and
 * pushed to that muxer; a refused push goes through failMuxing. finish ends video, then audio,
 * drains the muxer and writes the trailer. Errors leave by exception through fail, and abandon
 * records a reason, under a mutex, that a later refused push reports.
 */
#include "output/MovieWriter.h"

#include "common/ColourSpace.h"
#include "engine/EngineError.h"
#include "input/LocalInput.h"
#include "output/VideoEncoderSetup.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

// Packets waiting for the muxer, per stream: enough for the sound to run a
// little ahead of the pictures (H.264 holds its first pictures back).
constexpr size_t kQueuedPackets = 48;

// Nearest supported rate to the wanted one, ties keeping the earlier entry: wanted 44100 from
// 48000, 32000 gives 48000 (3900 away against 12100). A codec listing no rates takes the wanted
// rate as is.
int pickSampleRate(const AVCodec* codec, int wanted) {
    if (!codec->supported_samplerates) return wanted;
    int best = codec->supported_samplerates[0];
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (std::abs(*r - wanted) < std::abs(best - wanted)) best = *r;
    return best;
}

// MOV and MP4 write an edit list that makes players skip the priming
// (packets with negative times); the others would play it.
bool containerSkipsPriming(const AVOutputFormat* format) {
    const std::string name = format->name;
    return name == "mov" || name == "mp4";
}

// The encoder's buffer model and the like, for muxers that write them.
void copySideData(const AVCodecContext* encoder, AVStream* stream) {
    // Each entry is copied byte for byte; an entry the stream cannot allocate is passed over
    // without failing the save.
    for (int i = 0; i < encoder->nb_coded_side_data; ++i) {
        const AVPacketSideData& sd = encoder->coded_side_data[i];
        uint8_t* copy = av_stream_new_side_data(stream, sd.type, sd.size);
        if (copy) std::memcpy(copy, sd.data, sd.size);
    }
}

}  // namespace

// Planar float is preferred, since writeAudio receives planar float planes and then needs no
// conversion; otherwise the codec's first listed format. A codec listing none is taken to accept
// planar float.
AVSampleFormat soundSampleFormat(const AVCodec* codec) {
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP) return *f;
    return codec->sample_fmts[0];
}

// Leaves converter empty when the encoder takes planar float, so writeAudio copies planes
// directly. Otherwise only the sample format changes: layout and rate are the same on both sides.
// Returns the allocation error, else swr_init's result.
int openSoundConverter(AVCodecContext* encoder, SwrPtr& converter) {
    converter.reset();
    if (encoder->sample_fmt == AV_SAMPLE_FMT_FLTP) return 0;
    SwrContext* raw = nullptr;
    int err = swr_alloc_set_opts2(&raw, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                  &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, encoder->sample_rate, 0, nullptr);
    converter.reset(raw);
    return err < 0 ? err : swr_init(converter.get());
}

void MovieWriter::fail(int err) {
    // A raised abort flag wins over the error code, so a save that was stopped reports a stop
    // rather than the error the interrupted call returned.
    if (abort_ && abort_->raised()) throw stoppedError();
    throw fileError(err, "Cannot write " + shownName_, shownName_);
}

MovieWriter::MovieWriter(const std::string& file, const std::string& shownName, const OutputProfile& profile,
                         const AbortFlag* abort, const AVCodecParameters* copiedVideo, double soundAheadSeconds)
    : shownName_(shownName), abort_(abort) {
    AVFormatContext* raw = nullptr;
    int err = avformat_alloc_output_context2(&raw, nullptr, profile.muxer.c_str(), nullptr);
    if (err < 0 || !raw) fail(err < 0 ? err : AVERROR(ENOMEM));
    output_.reset(raw);
    // Blocking calls on this output, including the file opened below, check the abort flag through
    // this callback.
    if (abort) output_->interrupt_callback = abort->callback();
    audioFrame_ = makeFrame();
    if (!audioFrame_) fail(AVERROR(ENOMEM));

    // The video stream is always created before the audio one, so it takes index 0 and sound index
    // 1.
    if (copiedVideo) openCopiedVideo(profile, *copiedVideo);
    else openVideo(profile);
    openAudio(profile);

    Options ioOptions;
    // Only the file protocol may be opened, and localFileUrl adds the file: prefix, so the path is
    // never taken for another protocol.
    ioOptions.set("protocol_whitelist", "file");
    const std::string url = localFileUrl(file);
    err = avio_open2(&output_->pb, url.c_str(), AVIO_FLAG_WRITE, &output_->interrupt_callback, ioOptions.slot());
    if (err < 0) fail(err);
    // The header needs both streams set up and comes before any packet is pushed.
    err = avformat_write_header(output_.get(), nullptr);
    if (err < 0) fail(err);
    // Each stream may queue 48 packets. The sound queue grows to hold soundAheadSeconds of sound:
    // 2 s at 48000 Hz in 1024-sample packets gives ceil(93.75) = 94 packets, which replaces 48.
    std::vector<size_t> queued(output_->nb_streams, kQueuedPackets);
    const double soundPackets = std::ceil(soundAheadSeconds * audio_->sample_rate / audioFrameSize_);
    if (soundPackets > static_cast<double>(kQueuedPackets))
        queued[static_cast<size_t>(audioStream_->index)] = static_cast<size_t>(soundPackets);
    muxer_ = std::make_unique<PacketMuxer>(output_.get(), std::move(queued));
}

MovieWriter::~MovieWriter() = default;

// One encoder with the profile's settings, used both for the main encoder and for the second one
// that openSecondVideoEncoder compares with it.
CodecContextPtr MovieWriter::openVideoEncoder(const OutputProfile& profile, const AVCodec* codec) {
    CodecContextPtr video(avcodec_alloc_context3(codec));
    if (!video) fail(AVERROR(ENOMEM));
    Options options;
    setUpVideoEncoder(video.get(), profile, AV_PIX_FMT_YUV420P, VideoQuality{profile.quantiser, profile.crf}, options);
    tagOutputEncoder(video.get(), profile.height);
    // Formats with a global header need the codec's headers as extradata rather than in the
    // stream.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Without B-frames nothing is reordered: say so, so decode and show times
    // agree. A program stream gives a time only to the first picture that
    // starts in each of its packs, and players time the others by decode time.
    if (profile.videoEncoder == "mpeg2video" && video->max_b_frames == 0) video->flags |= AV_CODEC_FLAG_LOW_DELAY;
    int err = avcodec_open2(video.get(), codec, options.slot());
    if (err < 0) fail(err);
    return video;
}

// WMV8 has no threads of its own and would leave a core idle: a second
// encoder takes every other group of pictures. Its groups share nothing at
// a fixed quantiser; the second is used only when it starts the stream the
// same way and hands each picture back at once.
void MovieWriter::openSecondVideoEncoder(const OutputProfile& profile, const AVCodec* codec) {
    // Returns leaving groups_ null, so pictures go to one encoder, unless the encoder is wmv2 at a
    // fixed quantiser and the first encoder has no delay.
    if (profile.videoEncoder != "wmv2" || profile.quantiser <= 0 || video_->delay != 0) return;
    CodecContextPtr second = openVideoEncoder(profile, codec);
    // Alike means extradata of the same size and, when there is any, the same bytes: the stream's
    // parameters carry only the first encoder's.
    const bool alike =
        second->extradata_size == video_->extradata_size &&
        (video_->extradata_size == 0 || std::memcmp(second->extradata, video_->extradata, video_->extradata_size) == 0);
    if (!alike || second->delay != 0) return;
    secondVideo_ = std::move(second);
    // The GOP size is the group size, so each group starts on the intra picture the encoder places
    // there.
    groups_ = std::make_unique<GroupEncoder>(video_.get(), secondVideo_.get(), video_->gop_size);
}

void MovieWriter::openVideo(const OutputProfile& profile) {
    const AVCodec* codec = profileEncoder(profile.videoEncoder, shownName_);
    video_ = openVideoEncoder(profile, codec);
    openSecondVideoEncoder(profile, codec);
    // The stream copies parameters, time base and side data from the encoder only after
    // avcodec_open2 has filled them in.
    videoStream_ = avformat_new_stream(output_.get(), nullptr);
    if (!videoStream_) fail(AVERROR(ENOMEM));
    int err = avcodec_parameters_from_context(videoStream_->codecpar, video_.get());
    if (err < 0) fail(err);
    videoStream_->time_base = video_->time_base;
    copySideData(video_.get(), videoStream_);
    videoStream_->avg_frame_rate = profile.frameRate;
    videoStream_->sample_aspect_ratio = video_->sample_aspect_ratio;
}

void MovieWriter::openAudio(const OutputProfile& profile) {
    const AVCodec* codec = profileEncoder(profile.audioEncoder, shownName_);
    audio_.reset(avcodec_alloc_context3(codec));
    if (!audio_) fail(AVERROR(ENOMEM));
    audio_->sample_rate = pickSampleRate(codec, profile.sampleRate);
    av_channel_layout_default(&audio_->ch_layout, profile.channels);
    audio_->sample_fmt = soundSampleFormat(codec);
    audio_->bit_rate = profile.audioBitRate;
    // A time base of one sample, so pts counts samples, as audioPts_ does in writeAudio.
    audio_->time_base = AVRational{1, audio_->sample_rate};
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(audio_.get(), codec, nullptr);
    if (err < 0) fail(err);
    // A frame size of 0 means the encoder takes any count, and audioFrameSize_ keeps its earlier
    // value.
    if (audio_->frame_size > 0) audioFrameSize_ = audio_->frame_size;
    if (!containerSkipsPriming(output_->oformat)) {
        // The first packet then comes out at time 0, over the sound that
        // belongs there.
        audioLeadIn_ = std::max(audio_->initial_padding, 0);
        // With 1024 samples of padding the first frame gets pts 1024, so the first packet, which
        // starts the padding earlier, lands at 0.
        audioPts_ = audioLeadIn_;
    }
    audioStream_ = avformat_new_stream(output_.get(), nullptr);
    if (!audioStream_) fail(AVERROR(ENOMEM));
    err = avcodec_parameters_from_context(audioStream_->codecpar, audio_.get());
    if (err < 0) fail(err);
    audioStream_->time_base = audio_->time_base;

    err = openSoundConverter(audio_.get(), sampleConverter_);
    if (err < 0) fail(err);
}

void MovieWriter::failMuxing() {
    // A refused push is explained in order: a stop, then the reason abandon recorded, then the
    // muxer's own error, or AVERROR_EXIT when it gives none.
    if (abort_ && abort_->raised()) throw stoppedError();
    {
        // abandon takes the same lock, as it may run on another thread.
        std::lock_guard<std::mutex> lock(abandonMutex_);
        if (abandonReason_) throw *abandonReason_;
    }
    const int err = muxer_->error();
    fail(err < 0 ? err : AVERROR_EXIT);
}

// Sends one frame, or nullptr to flush, then pushes every packet the encoder has ready. EAGAIN
// means it wants more input, EOF that a flush is complete.
void MovieWriter::encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
    int err = avcodec_send_frame(encoder, frame);
    if (err < 0) fail(err);
    for (;;) {
        PacketPtr packet = makePacket();
        if (!packet) fail(AVERROR(ENOMEM));
        err = avcodec_receive_packet(encoder, packet.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) fail(err);
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (!muxer_->push(std::move(packet))) failMuxing();
    }
}

void MovieWriter::writeVideo(AVFrame* picture) {
    // The MPEG-family encoders take a fixed quantiser from each picture, not
    // from the context: without it they fall to their smallest (2).
    if (video_->flags & AV_CODEC_FLAG_QSCALE) picture->quality = video_->global_quality;
    // With a group encoder, packets reach the muxer only as whole groups finish, through
    // queueVideoPacket.
    if (!groups_) {
        encode(video_.get(), videoStream_, picture);
        return;
    }
    try {
        groups_->write(picture, [this](PacketPtr packet) { queueVideoPacket(std::move(packet)); });
    } catch (const GroupEncoder::Failure& failure) {
        fail(failure.error);
    }
}

void MovieWriter::queueVideoPacket(PacketPtr packet) {
    av_packet_rescale_ts(packet.get(), video_->time_base, videoStream_->time_base);
    packet->stream_index = videoStream_->index;
    if (!muxer_->push(std::move(packet))) failMuxing();
}

void MovieWriter::openCopiedVideo(const OutputProfile& profile, const AVCodecParameters& parameters) {
    videoStream_ = avformat_new_stream(output_.get(), nullptr);
    if (!videoStream_) fail(AVERROR(ENOMEM));
    int err = avcodec_parameters_copy(videoStream_->codecpar, &parameters);
    if (err < 0) fail(err);
    // Only HEVC names its tag: hvc1, every parameter set in the sample entry.
    if (parameters.codec_id != AV_CODEC_ID_HEVC) videoStream_->codecpar->codec_tag = 0;
    // One frame per tick; writeVideoPacket rescales copied packets from their source time base
    // into it.
    videoStream_->time_base = av_inv_q(profile.frameRate);
    videoStream_->avg_frame_rate = profile.frameRate;
    videoStream_->sample_aspect_ratio = parameters.sample_aspect_ratio;
    if (parameters.codec_id == AV_CODEC_ID_MPEG2VIDEO) {
        // Copied pictures are as large as encoded ones: the program stream
        // muxer gets the buffer the full save gives it.
        size_t size = 0;
        // The properties are allocated by libavutil so the stream can free them; until
        // av_stream_add_side_data succeeds, the smart pointer frees them on a failure.
        AvMemoryPtr<AVCPBProperties> buffer(av_cpb_properties_alloc(&size));
        if (!buffer) fail(AVERROR(ENOMEM));
        buffer->buffer_size = kMpeg2BufferBits;
        buffer->max_bitrate = kMpeg2MaxRate;
        err = av_stream_add_side_data(videoStream_, AV_PKT_DATA_CPB_PROPERTIES,
                                      reinterpret_cast<uint8_t*>(buffer.get()), size);
        if (err < 0) fail(err);
        (void)buffer.release();  // the stream owns it now
    }
}

void MovieWriter::writeVideoPacket(AVPacket* packet, AVRational timeBase) {
    PacketPtr queued = makePacket();
    if (!queued) fail(AVERROR(ENOMEM));
    // Takes over the packet's data, leaving the caller's packet blank for reuse.
    av_packet_move_ref(queued.get(), packet);
    av_packet_rescale_ts(queued.get(), timeBase, videoStream_->time_base);
    queued->stream_index = videoStream_->index;
    if (!muxer_->push(std::move(queued))) failMuxing();
}

void MovieWriter::finishVideo() {
    // Runs once. The groups are flushed first so their packets come before the encoder's own
    // flush; for copied video video_ is null and only the stream's end is marked.
    if (videoFinished_) return;
    videoFinished_ = true;
    if (groups_) {
        try {
            groups_->finish([this](PacketPtr packet) { queueVideoPacket(std::move(packet)); });
        } catch (const GroupEncoder::Failure& failure) {
            fail(failure.error);
        }
    }
    if (video_) encode(video_.get(), videoStream_, nullptr);
    // Tells the muxer no more packets come for this stream.
    muxer_->endStream(videoStream_->index);
}

void MovieWriter::finishAudio() {
    if (audioFinished_) return;
    audioFinished_ = true;
    encode(audio_.get(), audioStream_, nullptr);
    muxer_->endStream(audioStream_->index);
}

void MovieWriter::abandon(std::optional<EngineError> reason) {
    {
        std::lock_guard<std::mutex> lock(abandonMutex_);
        // Only the first reason is kept; every call still abandons the muxer, and a refused push
        // afterwards is reported with that first reason.
        if (!abandonReason_) abandonReason_ = std::move(reason);
    }
    muxer_->abandon();
}

void MovieWriter::writeAudio(const float* const* planes, int count) {
    if (count <= 0) return;
    // The frame is unreferenced and given a new buffer on each call, so count may differ from call
    // to call.
    av_frame_unref(audioFrame_.get());
    audioFrame_->format = audio_->sample_fmt;
    audioFrame_->nb_samples = count;
    audioFrame_->sample_rate = audio_->sample_rate;
    int err = av_channel_layout_copy(&audioFrame_->ch_layout, &audio_->ch_layout);
    if (err >= 0) err = av_frame_get_buffer(audioFrame_.get(), 0);
    if (err < 0) fail(err);
    const int channels = audio_->ch_layout.nb_channels;
    if (sampleConverter_) {
        // Input and output counts are equal because the converter changes only the sample format,
        // not the rate.
        err = swr_convert(sampleConverter_.get(), audioFrame_->extended_data, count,
                          reinterpret_cast<const uint8_t**>(const_cast<const float**>(planes)), count);
        if (err < 0) fail(err);
    } else {
        for (int c = 0; c < channels; ++c) std::memcpy(audioFrame_->extended_data[c], planes[c], count * sizeof(float));
    }
    // Pts in samples: with a lead-in of 1024, two calls of 1024 samples get pts 1024 and 2048.
    audioFrame_->pts = audioPts_;
    audioPts_ += count;
    encode(audio_.get(), audioStream_, audioFrame_.get());
}

void MovieWriter::writeAudioPacket(AVPacket* packet) {
    PacketPtr queued = makePacket();
    if (!queued) fail(AVERROR(ENOMEM));
    av_packet_move_ref(queued.get(), packet);
    av_packet_rescale_ts(queued.get(), audio_->time_base, audioStream_->time_base);
    queued->stream_index = audioStream_->index;
    // Every sound packet is marked key, so the muxer takes any of them as a point to start from.
    queued->flags |= AV_PKT_FLAG_KEY;
    if (!muxer_->push(std::move(queued))) failMuxing();
}

void MovieWriter::finish() {
    // Runs once. Both streams are ended before the drain so the muxer can write everything it
    // holds, then the trailer; closing the file can still fail and fails the save too.
    if (finished_) return;
    finished_ = true;
    finishVideo();
    finishAudio();
    int err = muxer_->drain();
    if (err < 0) fail(err);
    err = av_write_trailer(output_.get());
    if (err < 0) fail(err);
    err = avio_closep(&output_->pb);
    if (err < 0) fail(err);
}

}  // namespace engine

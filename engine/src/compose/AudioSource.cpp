/*
 * Decodes one file's audio stream on demand and keeps its sound in a per-channel fifo, converted
 * to planar float at the output rate and channel count and addressed by sample position. On its
 * first call, read seeks when the request starts past one second. It then calls decodeMore until
 * the fifo reaches the request's end or the sound ends. decodeMore passes each frame to append,
 * which rebuilds the resampler when the input format changes and places the fifo on the timeline
 * from the first frame's timestamp. read drops the fifo's front as it passes it, so positions may
 * only move forward.
 */
#include "compose/AudioSource.h"

#include "input/Decoding.h"
#include "input/LocalInput.h"
#include "input/TimeOrigin.h"

#include "engine/EngineError.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

AudioSource::AudioSource(const std::string& path, int rate, int channels, const AbortFlag* abort)
    : path_(path), rate_(rate), channels_(channels), abort_(abort), input_(openLocalInput(path, abort)),
      fifo_(channels) {
    // A negative result means the file has no audio stream; otherwise stream_ is the index used
    // everywhere below.
    stream_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0) throw EngineError(ErrorKind::InvalidInput, "Cannot open " + path_ + ": it has no sound", path_);
    // Every other stream is marked discarded, so reading skips its packets.
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_) input_->streams[i]->discard = AVDISCARD_ALL;
    decoder_ = openDecoder(input_.get(), stream_, path_);
    // origin_ is subtracted from frame timestamps in append and added back to the seek target in
    // read, so positions count from the file's start.
    origin_ = fileTimeOrigin(input_.get());
    packet_ = makePacket();
    frame_ = makeFrame();
    if (!packet_ || !frame_) throw EngineError("Out of memory");
}

namespace {

// The layout a frame's samples are in; files that give none are taken as
// the usual layout for their channel count (mono when not even that).
void frameLayout(const AVFrame* frame, AVChannelLayout* layout) {
    if (frame->ch_layout.nb_channels > 0 && frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(layout, &frame->ch_layout);
    else av_channel_layout_default(layout, std::max(frame->ch_layout.nb_channels, 1));
}

}  // namespace

void AudioSource::useResamplerFor(const AVFrame* frame) {
    ChannelLayout in;
    frameLayout(frame, in.get());
    char described[128] = {};
    av_channel_layout_describe(in.get(), described, sizeof described);
    // The key joins the rate, sample format number, channel count and layout description; any
    // change to one of them builds a new resampler.
    const std::string format = std::to_string(frame->sample_rate) + " " + std::to_string(frame->format) + " " +
                               std::to_string(in->nb_channels) + " " + described;
    if (resampler_ && format == resamplerInput_) return;
    // The sound changed format part way (or this is the first frame): what
    // the old resampler still holds goes out first, then a new one is made.
    if (resampler_) resample(nullptr);
    ChannelLayout out;
    av_channel_layout_default(out.get(), channels_);
    SwrContext* raw = nullptr;
    // The output is always planar float at rate_ in the default layout for channels_. raw is
    // adopted before the error check so that anything allocated is freed on failure.
    int err = swr_alloc_set_opts2(&raw, out.get(), AV_SAMPLE_FMT_FLTP, rate_, in.get(),
                                  static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    resampler_.reset(raw);
    // Cleared before init, so a stored key only ever names a context that was set up successfully.
    resamplerInput_.clear();
    if (err >= 0) err = swr_init(resampler_.get());
    if (err < 0) {
        resampler_.reset();
        throw EngineError(averrorText(err, "Cannot resample the sound of " + path_));
    }
    resamplerInput_ = format;
}

void AudioSource::resample(const AVFrame* frame) {
    // This is an upper bound on the output for this input plus what the resampler holds. With a
    // null frame it is only what still has to be flushed.
    const int room = swr_get_out_samples(resampler_.get(), frame ? frame->nb_samples : 0);
    if (room <= 0) return;
    const size_t used = fifo_[0].size();
    // Every channel grows by the same room, which keeps them equal in length; fifo_[0].size()
    // stands for all of them.
    for (auto& channel : fifo_) channel.resize(used + room);
    std::vector<uint8_t*> planes(channels_);
    for (int c = 0; c < channels_; ++c) planes[c] = reinterpret_cast<uint8_t*>(fifo_[c].data() + used);
    int made =
        swr_convert(resampler_.get(), planes.data(), room,
                    frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, frame ? frame->nb_samples : 0);
    // Only the samples actually made are kept. For example, used 1000, room 1100 and made 1024
    // leave each channel at 2024.
    if (made < 0) throw EngineError(averrorText(made, "Cannot resample the sound of " + path_));
    for (auto& channel : fifo_) channel.resize(used + made);
}

void AudioSource::append(const AVFrame* frame) {
    if (!frame) {
        if (resampler_) resample(nullptr);  // what the resampler still holds
        return;
    }
    useResamplerFor(frame);
    // Only the first frame positions the fifo; later frames follow on contiguously. For example,
    // ts 4410 in time base 1/44100 with origin 0 at rate 48000 gives fifoStart_ 4800.
    if (!positioned_) {
        int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        double seconds = ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(input_->streams[stream_]->time_base) - origin_;
        fifoStart_ = std::llround(seconds * rate_);
        positioned_ = true;
    }
    resample(frame);
}

// Returns true after one frame or the end has been handled, and false only once done_ is already
// set.
bool AudioSource::decodeMore() {
    while (!done_) {
        int err = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (err >= 0) {
            append(frame_.get());
            av_frame_unref(frame_.get());
            return true;
        }
        if (err == AVERROR_EOF) {
            append(nullptr);
            done_ = true;
            return true;
        }
        if (err == AVERROR_INVALIDDATA) continue;  // a damaged frame is skipped
        if (err != AVERROR(EAGAIN)) throw fileError(err, "Cannot decode the sound of " + path_, path_);
        // On EAGAIN the decoder wants more input, so packets are fed before the loop asks for a
        // frame again.
        feedDecoder(input_.get(), decoder_.get(), packet_.get(), stream_, inputDone_, abort_, path_,
                    "Cannot decode the sound of ");
    }
    return false;
}

void AudioSource::read(int64_t position, int count, float* const* out) {
    if (!started_) {
        started_ = true;
        const double seconds = static_cast<double>(position) / rate_;
        if (seconds > 1.0) {
            AVStream* stream = input_->streams[stream_];
            // Seeks 0.1 s early in stream time to the key packet at or before it. For example,
            // position 96000 at 48000 is 2.0 s, which gives target 1900 in time base 1/1000 with
            // origin 0. Buffers are flushed only when the seek succeeds; otherwise decoding goes
            // on from the start.
            int64_t target = static_cast<int64_t>((seconds - 0.1 + origin_) / av_q2d(stream->time_base));
            if (av_seek_frame(input_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) >= 0)
                avcodec_flush_buffers(decoder_.get());
        }
    }
    // The loop below decodes until the fifo's data reaches end, or the sound runs out.
    const int64_t end = position + count;
    while (!done_ && (!positioned_ || fifoStart_ + static_cast<int64_t>(fifo_[0].size() - head_) < end)) decodeMore();
    // Zeroing first makes silence wherever the request lies before fifoStart_ or past the decoded
    // sound.
    for (int c = 0; c < channels_; ++c) std::fill(out[c], out[c] + count, 0.0f);
    const int64_t have = static_cast<int64_t>(fifo_[0].size() - head_);
    // Only the overlap is copied. For example, position -100, count 200 and fifoStart_ 0 with 500
    // samples held fill out[100..199] from fifo samples 0..99.
    const int64_t from = std::max(position, fifoStart_);
    const int64_t to = std::min(end, fifoStart_ + have);
    for (int c = 0; c < channels_; ++c)
        for (int64_t p = from; p < to; ++p) out[c][p - position] = fifo_[c][head_ + (p - fifoStart_)];
    // Drop what is behind the reader; compact now and then.
    if (end > fifoStart_) {
        // When the sound ended short of end, drop is limited to what is held, and fifoStart_ moves
        // to the data's end.
        int64_t drop = std::min(end - fifoStart_, have);
        head_ += drop;
        fifoStart_ += drop;
        // Erasing from the front is put off until more than 65536 samples have been read, so the
        // cost of moving the tail is spread out.
        if (head_ > 1 << 16) {
            for (auto& channel : fifo_) channel.erase(channel.begin(), channel.begin() + head_);
            head_ = 0;
        }
    }
}

}  // namespace engine

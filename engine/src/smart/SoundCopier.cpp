#include "smart/SoundCopier.h"

#include "common/FreedMemory.h"
#include "compose/AudioComposer.h"
#include "engine/EngineError.h"
#include "input/LocalInput.h"
#include "input/TimeOrigin.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

namespace engine {

namespace {

// Frames an encoded stretch starts early by, and throws away. The first
// kept frame's block overlaps the copied one before it, which cancels its
// aliasing only when both use long windows: sound that starts abruptly looks
// like an attack to the encoder, so it is faded in over the first frame and
// the encoder given a few frames to settle on long windows. (MP2's analysis
// filter needs the 480 samples before the first kept frame: they are there.)
constexpr int kLeadFrames = 4;

// How many bytes of the frames before it an MP3 frame takes (its
// main_data_begin: 9 bits after the header and CRC in MPEG-1, 8 in MPEG-2),
// or -1 when the packet is no MP3 frame.
int mp3ReservoirReach(const AVPacket* packet) {
    const uint8_t* d = packet->data;
    if (packet->size < 8 || d[0] != 0xFF || (d[1] & 0xE6) != 0xE2) return -1;  // sync, layer III
    const int at = (d[1] & 1) ? 4 : 6;                                         // a CRC follows when the bit is clear
    if (packet->size < at + 2) return -1;
    const bool mpeg1 = ((d[1] >> 3) & 3) == 3;
    return mpeg1 ? (d[at] << 1) | (d[at + 1] >> 7) : d[at];
}

}  // namespace

CodecContextPtr openSoundEncoder(const OutputProfile& profile) {
    const AVCodec* codec = avcodec_find_encoder_by_name(profile.audioEncoder.c_str());
    if (!codec) throw EngineError(ErrorKind::Unsupported, "the " + profile.audioEncoder + " encoder is missing");
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder) throw EngineError("Out of memory");
    encoder->sample_rate = profile.sampleRate;
    av_channel_layout_default(&encoder->ch_layout, profile.channels);
    encoder->sample_fmt = soundSampleFormat(codec);
    encoder->bit_rate = profile.audioBitRate;
    encoder->time_base = AVRational{1, profile.sampleRate};
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // MP3: every encoded frame keeps its bits to itself, so the first one
    // kept after the stretch's lead needs none of the lead's, and a copied
    // frame after the stretch starts its run's reservoir afresh.
    Options options;
    if (codec->id == AV_CODEC_ID_MP3) options.set("reservoir", "0");
    const int err = avcodec_open2(encoder.get(), codec, options.slot());
    if (err < 0) throw EngineError(averrorText(err, "Cannot open the sound encoder"));
    return encoder;
}

SoundSourceFacts scanSound(const std::string& path, const AVCodecContext* encoder, const AbortFlag* abort) {
    SoundSourceFacts facts;
    try {
        InputContextPtr input = openLocalInput(path, abort, StreamInfo::HeadersIfEnough);
        const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index < 0) {
            facts.refusal = "its file has no sound";
            return facts;
        }
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
        const AVStream* stream = input->streams[index];
        const AVCodecParameters* par = stream->codecpar;
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, encoder->ch_layout.nb_channels);
        const bool sameLayout = par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                                    ? par->ch_layout.nb_channels == layout.nb_channels
                                    : av_channel_layout_compare(&par->ch_layout, &layout) == 0;
        av_channel_layout_uninit(&layout);
        if (par->codec_id != encoder->codec_id) {
            facts.refusal = std::string("it is ") + avcodec_get_name(par->codec_id) + ", not the movie's " +
                            avcodec_get_name(encoder->codec_id);
        } else if (par->sample_rate != encoder->sample_rate) {
            facts.refusal = "its rate is " + std::to_string(par->sample_rate) + " Hz, not the movie's " +
                            std::to_string(encoder->sample_rate);
        } else if (!sameLayout) {
            facts.refusal = "its channels are not the movie's";
        } else if ((par->codec_id == AV_CODEC_ID_MP2 || par->codec_id == AV_CODEC_ID_MP3) &&
                   par->bit_rate != encoder->bit_rate) {
            // A program stream's buffers and an AVI's header are set for one
            // rate, and an MP2 decoder need not follow a change of it.
            facts.refusal = "its bit rate is " + std::to_string(par->bit_rate / 1000) + " kb/s, not the movie's " +
                            std::to_string(encoder->bit_rate / 1000);
        } else if (encoder->codec_id == AV_CODEC_ID_AAC &&  // MP2's and MP3's frames set themselves up
                   (par->extradata_size != encoder->extradata_size ||
                    (encoder->extradata_size > 0 &&
                     std::memcmp(par->extradata, encoder->extradata, encoder->extradata_size) != 0))) {
            facts.refusal = "its decoder setup (profile or configuration) differs from the movie's";
        }
        if (!facts.refusal.empty()) return facts;

        // Every frame must be heard right after the one before: a gap or an
        // overlap would move the samples after it.
        const int64_t origin = std::llround(fileTimeOrigin(input.get()) * encoder->sample_rate);
        const int frame = encoder->frame_size;
        const AVRational samples{1, encoder->sample_rate};
        // Half a millisecond, the coarsest time base the containers use.
        const int64_t slack = std::max<int64_t>(1, encoder->sample_rate / 2000);
        PacketPtr packet = makePacket();
        if (!packet) throw EngineError("Out of memory");
        while (av_read_frame(input.get(), packet.get()) >= 0) {
            if (packet->stream_index == index) {
                if (packet->pts == AV_NOPTS_VALUE) {
                    facts.refusal = "some of its frames have no time";
                    break;
                }
                const int64_t at = av_rescale_q(packet->pts, stream->time_base, samples) - origin;
                if (facts.frames == 0) facts.firstFrame = at;
                if (std::llabs(at - (facts.firstFrame + facts.frames * frame)) > slack) {
                    facts.refusal = "its frames are not heard one right after another";
                    break;
                }
                ++facts.frames;
                if (par->codec_id == AV_CODEC_ID_MP3) {
                    const int reach = mp3ReservoirReach(packet.get());
                    if (reach < 0) {
                        facts.refusal = "some of its frames cannot be read";
                        break;
                    }
                    facts.standsAlone.push_back(reach == 0);
                }
            }
            av_packet_unref(packet.get());
        }
    } catch (const std::exception& e) {
        facts.refusal = e.what();
    }
    return facts;
}

// A source's sound frames, read forward in the order scanSound counted them.
struct SoundCopier::Reader {
    std::string path;
    InputContextPtr input;
    int stream = -1;
    int64_t next = 0;  // the frame read() gives next
    std::deque<PacketPtr> ahead;

    void open(const AbortFlag* abort) {
        input = openLocalInput(path, abort, StreamInfo::HeadersIfEnough);
        stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream < 0) throw EngineError(ErrorKind::InvalidInput, "Cannot read " + path + ": its sound is gone", path);
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (static_cast<int>(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;
        next = 0;
        ahead.clear();
    }
    // The frame `k` places on, without taking it; null past the end.
    const AVPacket* peek(size_t k) {
        while (ahead.size() <= k) {
            PacketPtr packet = makePacket();
            if (!packet) throw EngineError("Out of memory");
            if (!readFromFile(packet.get())) return nullptr;
            ahead.push_back(std::move(packet));
        }
        return ahead[k].get();
    }
    // The next frame into `packet`; false at the end.
    bool read(AVPacket* packet) {
        if (!peek(0)) return false;
        av_packet_move_ref(packet, ahead.front().get());
        ahead.pop_front();
        ++next;
        return true;
    }
    // Moves on to frame `frame`.
    void skipTo(int64_t frame) {
        PacketPtr packet = makePacket();
        if (!packet) throw EngineError("Out of memory");
        while (next < frame) {
            if (!read(packet.get()))
                throw EngineError(ErrorKind::InvalidInput, "Cannot read " + path + ": its sound ended early", path);
            av_packet_unref(packet.get());
        }
    }

private:
    bool readFromFile(AVPacket* packet) {
        while (av_read_frame(input.get(), packet) >= 0) {
            if (packet->stream_index == stream) return true;
            av_packet_unref(packet);
        }
        return false;
    }
};

namespace {

// AAC's window sequences: whether a block's left and right halves are long.
// A decoder cancels the aliasing where two blocks overlap only when the
// earlier one's right half and the later one's left half are alike.
enum WindowSequence { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };
bool rightHalfLong(int w) { return w == kOnlyLong || w == kLongStop; }
bool leftHalfLong(int w) { return w == kOnlyLong || w == kLongStart; }

// The window sequence of an AAC frame's first channel, or -1 when its first
// element is no channel (raw_data_block: the element's id and tag, a channel
// pair's common_window, a lone channel's global_gain, then ics_info).
int windowSequence(const AVPacket* packet) {
    if (!packet || packet->size < 3) return -1;
    uint32_t bits = (static_cast<uint32_t>(packet->data[0]) << 16) | (packet->data[1] << 8) | packet->data[2];
    auto take = [&](int at, int count) { return static_cast<int>((bits >> (24 - at - count)) & ((1u << count) - 1)); };
    const int element = take(0, 3);
    if (element == 1 && take(7, 1) == 1) return take(9, 2);  // a pair sharing its window: reserved bit, then it
    if (element == 1) return take(17, 2);                    // no common window: global_gain, reserved bit
    if (element == 0 || element == 3) return take(16, 2);    // global_gain, reserved bit
    return -1;
}

}  // namespace

SoundCopier::SoundCopier(const SoundPlan& plan, std::vector<std::string> paths, const Timeline& timeline,
                         const OutputProfile& profile, MovieWriter& writer, double seconds, const AbortFlag* abort)
    : plan_(plan), paths_(std::move(paths)), timeline_(timeline), profile_(profile), writer_(writer), seconds_(seconds),
      abort_(abort), thread_(writer) {
    thread_.start([this] { writeAll(); });
}

SoundCopier::~SoundCopier() = default;

void SoundCopier::finish() { thread_.finish(); }

void SoundCopier::writeAll() {
    std::vector<std::unique_ptr<Reader>> readers(paths_.size());
    auto readerFor = [&](const SoundRun& run) -> Reader& {
        auto& reader = readers.at(static_cast<size_t>(run.clip));
        if (!reader || reader->next > run.sourceFrame) {
            reader = std::make_unique<Reader>();
            reader->path = paths_.at(static_cast<size_t>(run.clip));
            reader->open(abort_);
        }
        reader->skipTo(run.sourceFrame);
        return *reader;
    };
    int64_t taken = 0;  // frames of the current copied run the stretch before it encoded
    for (size_t k = 0; k < plan_.runs.size(); ++k) {
        const SoundRun& run = plan_.runs[k];
        if (thread_.stopped()) return;
        if (abort_ && abort_->raised()) throw stoppedError();
        if (!run.copy) {
            const SoundRun* next = k + 1 < plan_.runs.size() ? &plan_.runs[k + 1] : nullptr;
            taken = encodeRun(run, next, next ? &readerFor(*next) : nullptr);
            returnFreedMemory();  // its decoders and mixer, while the pictures' stretch is still encoded
            continue;
        }
        SoundRun rest = run;
        rest.begin += taken;
        rest.sourceFrame += taken;
        taken = 0;
        copyRun(rest, readerFor(rest));
    }
    writer_.finishAudio();
}

void SoundCopier::put(AVPacket* packet, int64_t frame, bool copied) {
    packet->pts = packet->dts = plan_.heardFrom(frame);
    // The last frame lasts to the movie's end, so the file says where the sound stops.
    packet->duration = std::clamp<int64_t>(plan_.samples - plan_.heardFrom(frame), 1, plan_.frame);
    written_.push_back(noteWritten(packet, copied));
    writer_.writeAudioPacket(packet);
}

void SoundCopier::copyRun(const SoundRun& run, Reader& reader) {
    PacketPtr packet = makePacket();
    if (!packet) throw EngineError("Out of memory");
    for (int64_t j = run.begin; j < run.end; ++j) {
        if (!reader.read(packet.get()))
            throw EngineError(ErrorKind::InvalidInput, "Cannot read " + reader.path + ": its sound ended early",
                              reader.path);
        // The source's own trims (the priming skipped at its start) are not ours.
        av_packet_free_side_data(packet.get());
        put(packet.get(), j, true);
        av_packet_unref(packet.get());
    }
}

int64_t SoundCopier::encodeRun(const SoundRun& run, const SoundRun* next, Reader* nextReader) {
    CodecContextPtr encoder = openSoundEncoder(profile_);
    const int frame = plan_.frame;
    if (encoder->frame_size != frame) throw EngineError("the sound encoder's frames changed size");
    // Encoder frame n is output frame run.begin + n - kLeadFrames when its
    // first input sample is heard there less the encoder's own priming.
    int64_t position =
        plan_.heardFrom(run.begin) - static_cast<int64_t>(kLeadFrames) * frame + std::max(encoder->initial_padding, 0);
    AudioComposer audio(timeline_, encoder->sample_rate, encoder->ch_layout.nb_channels, seconds_, abort_);
    audio.skipTo(std::max<int64_t>(position, 0));
    const int channels = encoder->ch_layout.nb_channels;
    FramePtr input = makeFrame();
    PacketPtr packet = makePacket();
    if (!input || !packet) throw EngineError("Out of memory");
    // The composed sound is planar float; MP2 takes interleaved 16-bit.
    SwrPtr converter;
    FramePtr converted;
    if (const int err = openSoundConverter(encoder.get(), converter); err < 0)
        throw EngineError(averrorText(err, "Cannot encode the sound"));
    if (converter) {
        converted = makeFrame();
        if (!converted) throw EngineError("Out of memory");
    }
    // AAC: the stretch goes on into the copied run after it while its last
    // frame's window does not meet that run's first: where the encoder
    // switched to short windows for an attack, it needs a frame to switch back.
    int64_t end = run.end;
    auto meetsNext = [&](const AVPacket* last) {
        if (encoder->codec_id != AV_CODEC_ID_AAC || !next || !nextReader || end >= next->end - 1) return true;
        const int following = windowSequence(nextReader->peek(static_cast<size_t>(end - run.end)));
        const int own = windowSequence(last);
        return own < 0 || following < 0 || rightHalfLong(own) == leftHalfLong(following);
    };
    int64_t wanted = kLeadFrames + (end - run.begin);
    int64_t received = 0;
    bool firstFrame = true;
    while (received < wanted) {
        if (thread_.stopped()) return 0;
        av_frame_unref(input.get());
        input->format = AV_SAMPLE_FMT_FLTP;
        input->nb_samples = frame;
        input->sample_rate = encoder->sample_rate;
        int err = av_channel_layout_copy(&input->ch_layout, &encoder->ch_layout);
        if (err >= 0) err = av_frame_get_buffer(input.get(), 0);
        if (err < 0) throw EngineError(averrorText(err, "Cannot encode the sound"));
        std::vector<float*> planes(channels);
        for (int c = 0; c < channels; ++c) {
            planes[c] = reinterpret_cast<float*>(input->extended_data[c]);
            std::fill(planes[c], planes[c] + frame, 0.0f);
        }
        // Before the composition's start: silence, as in the save's own sound.
        const int64_t silent = std::clamp<int64_t>(-position, 0, frame);
        if (silent < frame) {
            std::vector<float*> rest(channels);
            for (int c = 0; c < channels; ++c) rest[c] = planes[c] + silent;
            audio.next(static_cast<int>(frame - silent), rest.data());
        }
        if (firstFrame)
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frame; ++i) planes[c][i] *= static_cast<float>(i) / frame;
        firstFrame = false;
        input->pts = position;
        position += frame;
        if (converter) {
            av_frame_unref(converted.get());
            converted->format = encoder->sample_fmt;
            converted->sample_rate = encoder->sample_rate;
            err = av_channel_layout_copy(&converted->ch_layout, &encoder->ch_layout);
            if (err >= 0) err = swr_convert_frame(converter.get(), converted.get(), input.get());
            if (err < 0) throw EngineError(averrorText(err, "Cannot encode the sound"));
            converted->pts = input->pts;
        }
        err = avcodec_send_frame(encoder.get(), converter ? converted.get() : input.get());
        if (err < 0) throw EngineError(averrorText(err, "Cannot encode the sound"));
        for (;;) {
            err = avcodec_receive_packet(encoder.get(), packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) break;
            if (err < 0) throw EngineError(averrorText(err, "Cannot encode the sound"));
            if (received >= kLeadFrames && received < wanted) {
                if (received == wanted - 1 && !meetsNext(packet.get())) {
                    ++end;
                    ++wanted;
                }
                put(packet.get(), run.begin + received - kLeadFrames, false);
            }
            av_packet_unref(packet.get());
            ++received;
        }
    }
    return end - run.end;
}

}  // namespace engine

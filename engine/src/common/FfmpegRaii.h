// Owners for FFmpeg objects: every one lives in a unique_ptr with the free
// function that matches how it was made, so error paths never leak.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace engine {

// Whatever an input reads through when the program gives it its own I/O
// context: the input does not own that context, so the deleter closes the
// input first and then the source behind pb->opaque.
class InputSource {
public:
    virtual ~InputSource() = default;
};

struct InputContextDeleter {
    void operator()(AVFormatContext* c) const {
        AVIOContext* custom = (c->flags & AVFMT_FLAG_CUSTOM_IO) ? c->pb : nullptr;
        avformat_close_input(&c);
        if (custom) delete static_cast<InputSource*>(custom->opaque);
    }
};
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;

// An output context closes its file (when it opened one) and then itself.
struct OutputContextDeleter {
    void operator()(AVFormatContext* c) const {
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct CodecParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

struct FilterInOutDeleter {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, FilterInOutDeleter>;

// Memory from av_malloc and the allocators built on it (side data before
// FFmpeg takes it over).
struct AvFreeDeleter {
    void operator()(void* p) const { av_free(p); }
};
template <typename T>
using AvMemoryPtr = std::unique_ptr<T, AvFreeDeleter>;

// A channel layout, uninitialised when it goes (a custom layout holds a
// map of its own).
class ChannelLayout {
public:
    ChannelLayout() = default;
    ~ChannelLayout() { av_channel_layout_uninit(&layout_); }
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;

    AVChannelLayout* get() { return &layout_; }
    const AVChannelLayout* get() const { return &layout_; }
    AVChannelLayout* operator->() { return &layout_; }
    const AVChannelLayout* operator->() const { return &layout_; }

private:
    AVChannelLayout layout_{};
};

// A dictionary of options; whatever FFmpeg did not consume is freed with it.
struct DictionaryDeleter {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
class Options {
public:
    void set(const char* key, const char* value) {
        AVDictionary* d = dict_.release();
        av_dict_set(&d, key, value, 0);
        dict_.reset(d);
    }
    // For calls that take AVDictionary**: hands the dictionary out and back.
    struct Slot {
        Options& owner;
        AVDictionary* raw;
        ~Slot() { owner.dict_.reset(raw); }
        operator AVDictionary**() { return &raw; }
    };
    Slot slot() { return Slot{*this, dict_.release()}; }

private:
    std::unique_ptr<AVDictionary, DictionaryDeleter> dict_;
};

inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

// A new reference to the same picture or samples (no pixel copy).
inline FramePtr refFrame(const AVFrame* f) { return FramePtr(av_frame_clone(f)); }

}  // namespace engine

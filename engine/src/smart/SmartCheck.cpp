#include "smart/SmartCheck.h"

#include "bitstream/H264Headers.h"
#include "bitstream/HevcUnits.h"
#include "input/LocalInput.h"

extern "C" {
#include <libavutil/crc.h>
}

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <set>

namespace engine {

namespace {

// A packet's first and last 64 bytes: with its size and place, enough to
// tell it from its neighbours, and cheap beside reading every byte again.
uint32_t crcOf(const uint8_t* data, int size) {
    const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE);
    const size_t n = static_cast<size_t>(size), edge = std::min<size_t>(n, 64);
    const uint32_t head = av_crc(table, 0, data, edge);
    return n > 128 ? av_crc(table, head, data + n - 64, 64) : av_crc(table, 0, data, n);
}

// The PPS id the packet's first slice refers to, -1 when it has no slice.
int ppsIdOf(const AVPacket* packet) {
    std::vector<h264::NalUnit> units;
    if (!h264::splitLengthPrefixed(packet->data, packet->size, 4, units)) return -2;
    for (const h264::NalUnit& u : units)
        if (u.type == h264::kSlice || u.type == h264::kIdrSlice) return h264::slicePpsId(u);
    return -1;
}

// The sound of a program stream, whose PES packets cut its frames anywhere:
// the bytes, joined again, are the frames written, in order, the copied
// ones alike.
class SoundBytes {
public:
    explicit SoundBytes(const std::vector<WrittenPacket>& written) : written_(written) {}

    std::string add(const uint8_t* data, int size) {
        pending_.insert(pending_.end(), data, data + size);
        size_t used = 0;
        while (next_ < written_.size() && pending_.size() - used >= static_cast<size_t>(written_[next_].size)) {
            const WrittenPacket& w = written_[next_];
            if (w.copied && crcOf(pending_.data() + used, w.size) != w.crc)
                return "sound packet " + std::to_string(next_) + " does not read back as written";
            used += static_cast<size_t>(w.size);
            ++next_;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
        if (next_ == written_.size() && !pending_.empty()) return "it holds more sound than was written";
        return {};
    }

    std::string end() const {
        if (next_ == written_.size() && pending_.empty()) return {};
        return "it holds " + std::to_string(next_) + " of the " + std::to_string(written_.size()) +
               " sound packets written";
    }

private:
    const std::vector<WrittenPacket>& written_;
    std::vector<uint8_t> pending_;  // read, not yet matched with a written frame
    size_t next_ = 0;
};

// A program stream read as its PES packets, with no parser joining them into
// pictures (which costs more than the reading itself): the video bytes add
// up to those written, decode times rise, and each PES that starts a
// picture shows a picture written there, in the order written. `sound`, when
// given, is checked as SoundBytes.
std::string checkProgramStream(AVFormatContext* input, const std::vector<WrittenPacket>& written, double pictureTime,
                               const std::vector<WrittenPacket>* sound) {
    input->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    std::optional<SoundBytes> soundBytes;
    if (sound) soundBytes.emplace(*sound);
    int soundStream = -1;
    int64_t expectedBytes = 0, readBytes = 0;
    for (const WrittenPacket& w : written) expectedBytes += w.size;
    PacketPtr packet = makePacket();
    if (!packet) return "out of memory";
    int stream = -1;
    size_t next = 0;  // the written packet the next picture start may be
    int64_t lastDts = AV_NOPTS_VALUE;
    double firstPts = 0.0;
    while (av_read_frame(input, packet.get()) >= 0) {
        AVStream* s = input->streams[packet->stream_index];
        if (stream < 0 && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = packet->stream_index;
        if (soundBytes && soundStream < 0 && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            soundStream = packet->stream_index;
        if (soundBytes && packet->stream_index == soundStream) {
            const std::string fault = soundBytes->add(packet->data, packet->size);
            av_packet_unref(packet.get());
            if (!fault.empty()) return fault;
            continue;
        }
        if (packet->stream_index != stream) {
            s->discard = AVDISCARD_ALL;  // the demuxer skips its packets from now on
            av_packet_unref(packet.get());
            continue;
        }
        readBytes += packet->size;
        std::string fault;
        if (packet->dts != AV_NOPTS_VALUE) {
            if (lastDts != AV_NOPTS_VALUE && packet->dts <= lastDts) fault = "its decode times do not rise";
            lastDts = packet->dts;
        }
        if (packet->pts != AV_NOPTS_VALUE && fault.empty()) {
            const double pts = packet->pts * av_q2d(s->time_base);
            if (next == 0 && !written.empty()) firstPts = pts;
            const double shown = (pts - firstPts) / pictureTime;
            while (next < written.size() &&
                   std::fabs(shown - static_cast<double>(written[next].pts - written[0].pts)) > 0.5)
                ++next;
            if (next == written.size()) fault = "a video picture is not shown where it was put";
            else ++next;
        }
        av_packet_unref(packet.get());
        if (!fault.empty()) return fault;
    }
    if (readBytes != expectedBytes)
        return "it holds " + std::to_string(readBytes) + " of the " + std::to_string(expectedBytes) +
               " bytes of video written";
    return soundBytes ? soundBytes->end() : std::string();
}

// HEVC: the PPS ids the hvcC declares with their SPS and VPS, and its NAL length size.
bool declaredHevcPps(const AVCodecParameters* par, std::set<int>& declared, int& lengthSize) {
    hevc::HvcConfig config;
    if (!hevc::parseHvcC(par->extradata, par->extradata_size, config)) return false;
    lengthSize = config.lengthSize;
    std::set<int> vps, sps;
    for (const hevc::NalUnit& u : config.sets.vps) vps.insert(hevc::parameterSetId(u));
    for (const hevc::NalUnit& u : config.sets.sps) {
        const hevc::SpsInfo info = hevc::readSps(u);
        if (info.valid && vps.count(info.vpsId)) sps.insert(info.id);
    }
    for (const hevc::NalUnit& u : config.sets.pps) {
        const hevc::PpsInfo info = hevc::readPps(u);
        if (info.valid && sps.count(info.spsId)) declared.insert(info.id);
    }
    return true;
}

// The PPS id of the packet's first slice, -1 when it has none, -2 when it cannot be read.
int hevcPpsIdOf(const AVPacket* packet, int lengthSize) {
    std::vector<hevc::NalUnit> units;
    if (!hevc::splitLengthPrefixed(packet->data, packet->size, lengthSize, units)) return -2;
    for (const hevc::NalUnit& u : units)
        if (hevc::isSlice(u.type)) return hevc::slicePpsId(u);
    return -1;
}

}  // namespace

WrittenPacket noteWritten(const AVPacket* packet, bool copied) {
    WrittenPacket w;
    w.pts = packet->pts;
    w.dts = packet->dts;
    w.size = packet->size;
    w.copied = copied;
    if (copied) w.crc = crcOf(packet->data, packet->size);
    return w;
}

std::string checkWrittenMovie(const std::string& file, const std::vector<WrittenPacket>& written, double pictureTime,
                              bool h264, bool exactPackets, const std::vector<WrittenPacket>* sound) {
    // Headers only: a program stream's video stream appears with its first packet.
    InputContextPtr input = openLocalInput(file, nullptr, StreamInfo::HeadersOnly);
    if (!exactPackets) return checkProgramStream(input.get(), written, pictureTime, sound);
    int stream = -1;
    std::set<int> declaredPps;
    bool hevc = false;
    int hevcLengthSize = 4;
    auto declare = [&](const AVStream* video) {
        h264::AvcConfig config;
        const AVCodecParameters* par = video->codecpar;
        if (!h264::parseAvcC(par->extradata, par->extradata_size, config)) return false;
        std::set<int> declaredSps;
        for (const h264::NalUnit& u : config.sps) declaredSps.insert(h264::readSps(u).id);
        for (const h264::NalUnit& u : config.pps) {
            const h264::PpsInfo pps = h264::readPps(u);
            if (pps.valid && declaredSps.count(pps.spsId)) declaredPps.insert(pps.id);
        }
        return true;
    };
    PacketPtr packet = makePacket();
    if (!packet) return "out of memory";
    // Matroska stores no decode times; those its reader makes up for HEVC do not rise.
    const bool matroska = std::string(input->iformat->name).find("matroska") != std::string::npos;
    size_t index = 0;
    int64_t lastDts = AV_NOPTS_VALUE;
    double firstPts = 0.0;
    int soundStream = -1;
    size_t soundIndex = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* video = input->streams[packet->stream_index];
        if (sound && video->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
            (soundStream < 0 || soundStream == packet->stream_index)) {
            soundStream = packet->stream_index;
            const size_t k = soundIndex++;
            const bool alike = k < sound->size() && packet->size == (*sound)[k].size &&
                               (!(*sound)[k].copied || crcOf(packet->data, packet->size) == (*sound)[k].crc);
            av_packet_unref(packet.get());
            if (!alike) return "sound packet " + std::to_string(k) + " does not read back as written";
            continue;
        }
        if (stream < 0 && video->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream = packet->stream_index;
            if (h264 && !declare(video)) return "its avcC cannot be read";
            hevc = video->codecpar->codec_id == AV_CODEC_ID_HEVC;
            if (hevc && !declaredHevcPps(video->codecpar, declaredPps, hevcLengthSize))
                return "its hvcC cannot be read";
        }
        if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            continue;
        }
        if (index >= written.size()) return "it holds more video packets than were written";
        const WrittenPacket& w = written[index];
        std::string fault;
        if (packet->dts != AV_NOPTS_VALUE && !(matroska && video->codecpar->codec_id == AV_CODEC_ID_HEVC)) {
            if (lastDts != AV_NOPTS_VALUE && packet->dts <= lastDts)
                fault = "its decode times do not rise at video packet " + std::to_string(index);
            lastDts = packet->dts;
        }
        if (exactPackets && fault.empty()) {
            // Without B-frames (AVI) a packet may carry its decode time alone, which is its showing time.
            const int64_t shown = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const double pts = shown * av_q2d(video->time_base);
            if (index == 0) firstPts = pts - static_cast<double>(w.pts - written[0].pts) * pictureTime;
            if (shown == AV_NOPTS_VALUE ||
                std::fabs((pts - firstPts) / pictureTime - static_cast<double>(w.pts - written[0].pts)) > 0.5)
                fault = "video packet " + std::to_string(index) + " is not shown where it was put";
            else if (packet->size != w.size || (w.copied && crcOf(packet->data, packet->size) != w.crc))
                fault = "copied video packet " + std::to_string(index) + " does not read back as written";
        }
        if (hevc && fault.empty()) {
            const int pps = hevcPpsIdOf(packet.get(), hevcLengthSize);
            if (pps == -2 || (pps >= 0 && declaredPps.count(pps) == 0))
                fault = "video packet " + std::to_string(index) + " uses parameter sets the file does not declare";
        }
        if (h264 && fault.empty()) {
            const int pps = ppsIdOf(packet.get());
            if (pps == -2 || (pps >= 0 && declaredPps.count(pps) == 0))
                fault = "video packet " + std::to_string(index) + " uses parameter sets the file does not declare";
        }
        av_packet_unref(packet.get());
        if (!fault.empty()) return fault;
        ++index;
    }
    if (sound && soundIndex != sound->size())
        return "it holds " + std::to_string(soundIndex) + " of the " + std::to_string(sound->size()) +
               " sound packets written";
    if (index != written.size())
        return "it holds " + std::to_string(index) + " of the " + std::to_string(written.size()) +
               " video packets written";
    return {};
}

}  // namespace engine

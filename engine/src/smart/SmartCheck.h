// Reads a smart save's file back before it replaces anything: every video
// packet written is there, in its place and order, copied ones with their size and their first and last bytes,
// and every H.264 or HEVC picture's parameter sets are in the file's avcC or hvcC. Cheap:
// packets are read, nothing is decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVPacket;

namespace engine {

struct WrittenPacket {
    int64_t pts = 0, dts = 0;  // output pictures
    int size = 0;
    uint32_t crc = 0;  // of a copied packet's first and last bytes; 0 for encoded ones
    bool copied = false;
};

// Notes a packet as it goes into the file.
WrittenPacket noteWritten(const AVPacket* packet, bool copied);

// Why the file does not read back as written, or empty. `h264` checks the
// parameter sets; `exactPackets` compares sizes and bytes. Without it (a
// program stream, whose packets are not the pictures written) the file's
// video bytes, decode times and the times of the pictures starting in its
// packets are compared.
// `pictureTime`: seconds per output picture. `sound`: the sound packets
// when some were copied; each is then there in order, the copied ones alike
// (in a program stream: in the sound's bytes joined from its packets).
std::string checkWrittenMovie(const std::string& file, const std::vector<WrittenPacket>& written, double pictureTime,
                              bool h264, bool exactPackets, const std::vector<WrittenPacket>* sound = nullptr);

}  // namespace engine

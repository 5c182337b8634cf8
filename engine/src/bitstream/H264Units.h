// Reading and writing the few parts of H.264 that joining compressed
// pictures needs: NAL units in both framings, the ids of parameter sets,
// and the avcC record that carries parameter sets in MP4 and Matroska.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine::h264 {

using Bytes = std::vector<uint8_t>;

enum NalType : int { kSlice = 1, kIdrSlice = 5, kSps = 7, kPps = 8 };

struct NalUnit {
    int type = 0;
    Bytes bytes;  // the unit itself, header byte first, without length or start code
};

// Units of a packet with `lengthSize`-byte big-endian lengths (MP4 framing).
// False when the lengths do not add up to the packet.
bool splitLengthPrefixed(const uint8_t* data, size_t size, int lengthSize, std::vector<NalUnit>& units);

// Units of an Annex B byte stream (start codes).
std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size);

// The units again with 4-byte lengths.
Bytes joinLengthPrefixed(const std::vector<NalUnit>& units);

// A packet framed with `lengthSize`-byte lengths, framed again with 4-byte
// ones; false when its lengths do not add up.
bool withFourByteLengths(const uint8_t* data, size_t size, int lengthSize, Bytes& out);

// seq_parameter_set_id of an SPS, pic_parameter_set_id of a PPS; -1 when unreadable.
int parameterSetId(const NalUnit& unit);

struct ParameterSets {
    std::vector<NalUnit> sps, pps;
};

// The parameter sets of an avcC record.
struct AvcConfig {
    int lengthSize = 4;
    std::vector<NalUnit> sps;
    std::vector<NalUnit> pps;
};

// False when `record` is not an avcC (for example Annex B extradata).
bool parseAvcC(const uint8_t* record, size_t size, AvcConfig& config);

// An avcC with every given set, declaring a profile and level that cover them all.
Bytes makeAvcC(const std::vector<NalUnit>& sps, const std::vector<NalUnit>& pps);

}  // namespace engine::h264

// The few parts of HEVC that joining compressed pictures needs: the kinds
// of NAL unit, the parameter sets' ids and the fields the join compares,
// the hvcC record that carries the sets in MP4 and Matroska, and the
// renumbering that lets the encoded stretches' sets sit beside the copied
// clips' in one record. NAL units are framed as for H.264 (h264::NalUnit),
// their type read from HEVC's two-byte header.
#pragma once

#include "bitstream/H264Units.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine::hevc {

using Bytes = h264::Bytes;
using NalUnit = h264::NalUnit;

enum NalType : int {
    kRadlN = 6,
    kRaslR = 9,  // the leading pictures' types run from RADL_N to RASL_R
    kBlaNoLeading = 18,
    kCra = 21,
    kVps = 32,
    kSps = 33,
    kPps = 34,
    kAccessUnitDelimiter = 35,
    kEndOfSequence = 36,
};

inline bool isSlice(int type) { return type >= 0 && type < 32; }
// A picture decoding can start at (IDR, CRA, BLA).
inline bool isIrap(int type) { return type >= 16 && type <= 23; }
// Decoded after its IRAP and shown before it.
inline bool isLeading(int type) { return type >= kRadlN && type <= kRaslR; }

// The units of a packet with `lengthSize`-byte lengths, typed by HEVC's header.
bool splitLengthPrefixed(const uint8_t* data, size_t size, int lengthSize, std::vector<NalUnit>& units);
std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size);

struct ParameterSets {
    std::vector<NalUnit> vps, sps, pps;
};

struct HvcConfig {
    int lengthSize = 4;
    ParameterSets sets;
};
// False when `record` is not an hvcC (for example Annex B extradata).
bool parseHvcC(const uint8_t* record, size_t size, HvcConfig& config);

// An hvcC declaring every given set, all of them complete in the record,
// with the profile of the highest profile's SPS and the highest level.
Bytes makeHvcC(const ParameterSets& sets);

struct SpsInfo {
    bool valid = false;
    int vpsId = -1, id = -1;
    int maxSubLayers = 1;
    bool temporalIdNesting = false;
    int profileSpace = 0, tier = 0, profile = 0, level = 0;
    uint32_t compatibility = 0;
    int chromaFormat = 1;
    int width = 0, height = 0;
    int bitDepthLuma = 8, bitDepthChroma = 8;
    int maxDecPicBuffering = 0;  // of the highest sub-layer, in pictures
    int maxNumReorder = 0;
    // Coding tools an encoder can be told to use alike; minCodingBlock 0 when unread.
    int minCodingBlock = 0, codingTreeBlock = 0;
    bool sampleAdaptiveOffset = false;
};
SpsInfo readSps(const NalUnit& unit);

struct PpsInfo {
    bool valid = false;
    int id = -1, spsId = -1;
};
PpsInfo readPps(const NalUnit& unit);

// vps_video_parameter_set_id, sps_seq_parameter_set_id or
// pps_pic_parameter_set_id of a parameter set; -1 when unreadable.
int parameterSetId(const NalUnit& unit);

// slice_pic_parameter_set_id of a slice segment; -1 when unreadable.
int slicePpsId(const NalUnit& slice);

// The stretch encoder numbers its sets 0. These give them (and its slices)
// other ids: `vpsId` any of 0..15, `spsId` and `ppsId` 15 (and for the PPS
// up to 30), as 0 and those are written in codes 8 bits apart, so a slice's
// data stays byte-aligned. False when the unit does not read as expected.
bool renumberVps(NalUnit& vps, int vpsId);
bool renumberSps(NalUnit& sps, int vpsId, int spsId);
bool renumberPps(NalUnit& pps, int ppsId, int spsId);
bool renumberSlice(NalUnit& slice, int ppsId);
// Whether renumberPps/renumberSlice can take `id` from 0.
inline bool renumberableId(int id) { return id >= 15 && id <= 30; }

// Makes a CRA picture's slices BLA ones without leading pictures, so a
// decoder starting over there after other pictures neither looks for the
// leading pictures left out nor drops the earlier pictures it still has
// to show. Other units are left as they are.
void craToBla(std::vector<NalUnit>& units);

}  // namespace engine::hevc

/*
 * Reads and rewrites HEVC NAL units and the hvcC record. Units are split by the H.264 splitters
 * and then retyped from bits 1 to 6 of their first byte. layoutOfSps, layoutOfPps and slicePpsBits
 * read parameter set and slice headers and note where each id's bits lie. The renumber functions
 * hand those spans to replaceBits, which swaps in a code of the same length or one 8 bits longer
 * and writes emulation prevention back. makeHvcC takes the profile bytes of the SPS with the
 * highest profile and the highest level of all.
 */
#include "bitstream/HevcUnits.h"

#include "bitstream/RbspBits.h"

#include <algorithm>

namespace engine::hevc {

namespace {

constexpr size_t kHeaderBytes = 2;

int typeOf(const NalUnit& unit) { return unit.bytes.empty() ? -1 : (unit.bytes[0] >> 1) & 0x3F; }

void retype(std::vector<NalUnit>& units) {
    // Replaces the low-five-bit type the shared splitters gave with the HEVC type; units under two
    // bytes get -1.
    for (NalUnit& u : units) u.type = u.bytes.size() >= kHeaderBytes ? typeOf(u) : -1;
}

using Bits = rbsp::BitReader;

// The payload after the two-byte header, emulation prevention removed.
Bytes payloadOf(const NalUnit& unit) { return rbsp::payload(unit.bytes, kHeaderBytes); }

// The payload with emulation prevention again, behind the unit's header.
Bytes unitOf(const NalUnit& header, const Bytes& payload) {
    return rbsp::unit(header.bytes.data(), kHeaderBytes, payload);
}

// The ue(v) code of `value`, one bool a bit.
std::vector<bool> ueCode(uint32_t value) {
    // value + 1 in binary, after as many zeros as it has bits below its top one: 0 gives 1, while
    // 15 gives 16, so 0000 then 10000, 9 bits.
    const uint64_t v = uint64_t{value} + 1;
    int bits = 0;
    while ((v >> bits) > 1) ++bits;
    std::vector<bool> code(static_cast<size_t>(bits), false);
    for (int i = bits; i >= 0; --i) code.push_back((v >> i) & 1);
    return code;
}

std::vector<bool> fixedCode(uint32_t value, int bits) {
    std::vector<bool> code;
    for (int i = bits - 1; i >= 0; --i) code.push_back((value >> i) & 1);
    return code;
}

// Replaces the payload's bits [from, to) by `code`. The payload must keep
// its length in whole bytes, so what follows keeps its byte alignment.
bool replaceBits(NalUnit& unit, size_t from, size_t to, const std::vector<bool>& code) {
    const Bytes rbsp = payloadOf(unit);
    if (to > rbsp.size() * 8 || from > to) return false;
    const long change = static_cast<long>(code.size()) - static_cast<long>(to - from);
    // Only whole-byte changes keep what follows aligned: ueCode(15) over the 1-bit code of 0 adds
    // 8 bits.
    if (change % 8 != 0) return false;
    // Bits up to the byte that holds the field's end, then whole bytes as they were.
    const size_t aligned = (to + 7) / 8 * 8;
    std::vector<bool> bits;
    auto bitAt = [&rbsp](size_t i) -> bool { return (rbsp[i / 8] >> (7 - i % 8)) & 1; };
    for (size_t i = 0; i < from; ++i) bits.push_back(bitAt(i));
    bits.insert(bits.end(), code.begin(), code.end());
    for (size_t i = to; i < aligned; ++i) bits.push_back(bitAt(i));
    // The head is aligned plus change bits, a multiple of 8, so dividing by 8 loses no bit.
    Bytes packed(bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) packed[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    packed.insert(packed.end(), rbsp.begin() + static_cast<long>(aligned / 8), rbsp.end());
    // Bit positions here are in the payload without emulation prevention, which unitOf adds back.
    unit.bytes = unitOf(unit, packed);
    return true;
}

// Reads profile_tier_level's general part into `info` and skips the rest.
void readProfileTierLevel(Bits& r, int maxSubLayersMinus1, SpsInfo& info) {
    info.profileSpace = static_cast<int>(r.u(2));
    info.tier = static_cast<int>(r.u(1));
    info.profile = static_cast<int>(r.u(5));
    // The general part is 2 + 1 + 5 + 32 + 48 + 8 bits, 96 in all, so it ends on a byte boundary.
    info.compatibility = r.u(32);
    r.u(32);
    r.u(16);  // progressive, interlaced, non-packed, frame-only and reserved flags
    info.level = static_cast<int>(r.u(8));
    std::vector<bool> profilePresent, levelPresent;
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent.push_back(r.u(1));
        levelPresent.push_back(r.u(1));
    }
    // With any sub-layers, the flag pairs are padded to eight with 2-bit reserved fields.
    if (maxSubLayersMinus1 > 0)
        for (int i = maxSubLayersMinus1; i < 8; ++i) r.u(2);
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) {
            // A sub-layer's profile part is 88 bits and its level 8.
            r.u(32);
            r.u(32);
            r.u(24);
        }
        if (levelPresent[i]) r.u(8);
    }
}

struct SpsLayout {
    SpsInfo info;
    // Positions are in the payload without emulation prevention, as replaceBits takes them.
    size_t idFrom = 0, idTo = 0;  // bits of sps_seq_parameter_set_id
};

SpsLayout layoutOfSps(const NalUnit& unit) {
    SpsLayout out;
    SpsInfo& s = out.info;
    if (typeOf(unit) != kSps || unit.bytes.size() < kHeaderBytes) return out;
    const Bytes rbsp = payloadOf(unit);
    Bits r(rbsp);
    s.vpsId = static_cast<int>(r.u(4));
    const int maxSubLayersMinus1 = static_cast<int>(r.u(3));
    s.maxSubLayers = maxSubLayersMinus1 + 1;
    s.temporalIdNesting = r.u(1);
    readProfileTierLevel(r, maxSubLayersMinus1, s);
    out.idFrom = r.position();
    s.id = static_cast<int>(r.ue());
    out.idTo = r.position();
    s.chromaFormat = static_cast<int>(r.ue());
    if (s.chromaFormat == 3) r.u(1);  // separate_colour_plane_flag
    s.width = static_cast<int>(r.ue());
    s.height = static_cast<int>(r.ue());
    if (r.u(1))  // conformance window
        for (int i = 0; i < 4; ++i) r.ue();
    s.bitDepthLuma = static_cast<int>(r.ue()) + 8;
    s.bitDepthChroma = static_cast<int>(r.ue()) + 8;
    r.ue();  // log2_max_pic_order_cnt_lsb_minus4
    const bool allLayers = r.u(1);
    // Without per-sub-layer info only the highest sub-layer's values are coded; with it the loop
    // reads them all and the last, the highest sub-layer's, stays.
    for (int i = allLayers ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        s.maxDecPicBuffering = static_cast<int>(r.ue()) + 1;
        s.maxNumReorder = static_cast<int>(r.ue());
        r.ue();  // max_latency_increase_plus1
    }
    const int log2MinCoding = static_cast<int>(r.ue()) + 3;
    const int log2Tree = log2MinCoding + static_cast<int>(r.ue());
    for (int i = 0; i < 4; ++i) r.ue();  // transform block sizes and depths
    // Validity rests only on the fields read so far; the later ones are optional extras.
    s.valid = r.ok() && s.id <= 15 && s.chromaFormat <= 3;
    if (r.u(1) == 0 && r.ok()) {  // without scaling lists, the flags that follow are in reach
        r.u(1);                   // amp_enabled_flag
        s.sampleAdaptiveOffset = r.u(1);
        // Block sizes are kept only while reads still hold and the tree block is at most 64:
        // log2MinCoding 3 and log2Tree 6 give 8 and 64.
        if (r.ok() && log2Tree <= 6) {
            s.minCodingBlock = 1 << log2MinCoding;
            s.codingTreeBlock = 1 << log2Tree;
        }
    }
    return out;
}

struct PpsLayout {
    PpsInfo info;
    // idFrom stays 0, as the PPS id opens the payload; idTo to spsTo is the SPS id's span.
    size_t idFrom = 0, idTo = 0, spsTo = 0;
};

PpsLayout layoutOfPps(const NalUnit& unit) {
    PpsLayout out;
    if (typeOf(unit) != kPps || unit.bytes.size() < kHeaderBytes) return out;
    const Bytes rbsp = payloadOf(unit);
    Bits r(rbsp);
    out.info.id = static_cast<int>(r.ue());
    out.idTo = r.position();
    out.info.spsId = static_cast<int>(r.ue());
    out.spsTo = r.position();
    out.info.valid = r.ok() && out.info.id <= 63 && out.info.spsId <= 15;
    return out;
}

// Bits of a slice's slice_pic_parameter_set_id; false when unreadable.
bool slicePpsBits(const NalUnit& slice, size_t& from, size_t& to, int& id) {
    if (!isSlice(typeOf(slice)) || slice.bytes.size() <= kHeaderBytes) return false;
    // The id follows at most two flag bits, so the first 16 bytes of the unit are enough to reach
    // it.
    Bytes head(slice.bytes.begin(), slice.bytes.begin() + std::min<size_t>(slice.bytes.size(), 16));
    NalUnit start{slice.type, head};
    const Bytes rbsp = payloadOf(start);
    Bits r(rbsp);
    r.u(1);                             // first_slice_segment_in_pic_flag
    if (isIrap(typeOf(slice))) r.u(1);  // no_output_of_prior_pics_flag
    from = r.position();
    id = static_cast<int>(r.ue());
    to = r.position();
    return r.ok() && id <= 63;
}

}  // namespace

bool splitLengthPrefixed(const uint8_t* data, size_t size, int lengthSize, std::vector<NalUnit>& units) {
    if (!h264::splitLengthPrefixed(data, size, lengthSize, units)) return false;
    retype(units);
    return true;
}

std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size) {
    std::vector<NalUnit> units = h264::splitAnnexB(data, size);
    retype(units);
    return units;
}

bool parseHvcC(const uint8_t* record, size_t size, HvcConfig& config) {
    // Needs the 23-byte fixed part and version 1; config is reset only after this check.
    if (!record || size < 23 || record[0] != 1) return false;
    config = HvcConfig{};
    config.lengthSize = (record[21] & 3) + 1;
    size_t at = 23;
    // record[22] counts the arrays; each has a type byte and a 2-byte unit count, and each unit a
    // 2-byte length.
    for (int a = 0; a < record[22]; ++a) {
        if (at + 3 > size) return false;
        const int count = (record[at + 1] << 8) | record[at + 2];
        at += 3;
        for (int k = 0; k < count; ++k) {
            if (at + 2 > size) return false;
            const size_t length = (size_t{record[at]} << 8) | record[at + 1];
            at += 2;
            if (at + length > size || length < kHeaderBytes) return false;
            NalUnit unit;
            unit.bytes.assign(record + at, record + at + length);
            // The type comes from the unit's own header, not the array's type byte; units other
            // than VPS, SPS and PPS are dropped.
            unit.type = typeOf(unit);
            at += length;
            if (unit.type == kVps) config.sets.vps.push_back(unit);
            if (unit.type == kSps) config.sets.sps.push_back(unit);
            if (unit.type == kPps) config.sets.pps.push_back(unit);
        }
    }
    return true;
}

Bytes makeHvcC(const ParameterSets& sets) {
    Bytes out(23, 0);
    out[0] = 1;
    const NalUnit* best = nullptr;
    SpsInfo bestInfo;
    int level = 0;
    for (const NalUnit& u : sets.sps) {
        const SpsInfo s = readSps(u);
        if (!s.valid) continue;
        level = std::max(level, s.level);
        // On equal profiles the earlier SPS stays.
        if (!best || s.profile > bestInfo.profile) {
            best = &u;
            bestInfo = s;
        }
    }
    if (best) {
        const Bytes rbsp = payloadOf(*best);
        // Payload bytes 1 to 12 are the general profile_tier_level part and go to out[1..12];
        // out[12] below then takes the highest level among the valid SPS.
        if (rbsp.size() >= 13) std::copy(rbsp.begin() + 1, rbsp.begin() + 13, out.begin() + 1);
    }
    out[12] = static_cast<uint8_t>(level);
    out[13] = 0xF0;  // min_spatial_segmentation_idc 0
    out[14] = 0x00;
    out[15] = 0xFC;  // parallelism unknown
    // With no valid SPS these come from a default-constructed SpsInfo.
    out[16] = static_cast<uint8_t>(0xFC | (bestInfo.chromaFormat & 3));
    out[17] = static_cast<uint8_t>(0xF8 | ((bestInfo.bitDepthLuma - 8) & 7));
    out[18] = static_cast<uint8_t>(0xF8 | ((bestInfo.bitDepthChroma - 8) & 7));
    // avgFrameRate 0; constantFrameRate 0; 4-byte lengths.
    out[21] = static_cast<uint8_t>(((bestInfo.maxSubLayers & 7) << 3) | (bestInfo.temporalIdNesting ? 4 : 0) | 3);
    // Three arrays are always written, VPS, SPS and PPS, even empty ones.
    out[22] = 3;
    auto array = [&out](int type, const std::vector<NalUnit>& units) {
        out.push_back(static_cast<uint8_t>(0x80 | type));  // complete: no set of this kind comes in-band
        out.push_back(static_cast<uint8_t>(units.size() >> 8));
        out.push_back(static_cast<uint8_t>(units.size()));
        for (const NalUnit& u : units) {
            out.push_back(static_cast<uint8_t>(u.bytes.size() >> 8));
            out.push_back(static_cast<uint8_t>(u.bytes.size()));
            out.insert(out.end(), u.bytes.begin(), u.bytes.end());
        }
    };
    array(kVps, sets.vps);
    array(kSps, sets.sps);
    array(kPps, sets.pps);
    return out;
}

SpsInfo readSps(const NalUnit& unit) { return layoutOfSps(unit).info; }

PpsInfo readPps(const NalUnit& unit) { return layoutOfPps(unit).info; }

int parameterSetId(const NalUnit& unit) {
    switch (typeOf(unit)) {
    // The VPS id is the top four bits of the first payload byte.
    case kVps: return unit.bytes.size() > kHeaderBytes ? unit.bytes[kHeaderBytes] >> 4 : -1;
    case kSps: {
        const SpsInfo s = readSps(unit);
        return s.valid ? s.id : -1;
    }
    case kPps: {
        const PpsInfo p = readPps(unit);
        return p.valid ? p.id : -1;
    }
    default: return -1;
    }
}

int slicePpsId(const NalUnit& slice) {
    size_t from = 0, to = 0;
    int id = -1;
    return slicePpsBits(slice, from, to, id) ? id : -1;
}

bool renumberVps(NalUnit& vps, int vpsId) {
    if (typeOf(vps) != kVps || vpsId < 0 || vpsId > 15) return false;
    // A fixed 4-bit field, so the unit keeps its length.
    return replaceBits(vps, 0, 4, fixedCode(static_cast<uint32_t>(vpsId), 4));
}

bool renumberSps(NalUnit& sps, int vpsId, int spsId) {
    const SpsLayout layout = layoutOfSps(sps);
    // Only id 0 to 15: a 1-bit code becomes a 9-bit one, the 8-bit growth replaceBits needs.
    if (!layout.info.valid || layout.info.id != 0 || spsId != 15 || vpsId < 0 || vpsId > 15) return false;
    // The VPS field at bits 0 to 4 lies before the SPS id and keeps its length, so the first
    // swap's span is not disturbed by the second.
    return replaceBits(sps, layout.idFrom, layout.idTo, ueCode(static_cast<uint32_t>(spsId))) &&
           replaceBits(sps, 0, 4, fixedCode(static_cast<uint32_t>(vpsId), 4));
}

bool renumberPps(NalUnit& pps, int ppsId, int spsId) {
    const PpsLayout layout = layoutOfPps(pps);
    // Only a PPS with id 0 that names SPS 0 qualifies; the SPS id becomes 15, 8 bits longer.
    if (!layout.info.valid || layout.info.id != 0 || layout.info.spsId != 0 || !renumberableId(ppsId) || spsId != 15)
        return false;
    // The later field first, so the earlier one's bits stay where they were read.
    return replaceBits(pps, layout.idTo, layout.spsTo, ueCode(static_cast<uint32_t>(spsId))) &&
           replaceBits(pps, 0, layout.idTo, ueCode(static_cast<uint32_t>(ppsId)));
}

bool renumberSlice(NalUnit& slice, int ppsId) {
    size_t from = 0, to = 0;
    int id = -1;
    // Only slices naming PPS 0 are renumbered.
    if (!slicePpsBits(slice, from, to, id) || id != 0 || !renumberableId(ppsId)) return false;
    return replaceBits(slice, from, to, ueCode(static_cast<uint32_t>(ppsId)));
}

void craToBla(std::vector<NalUnit>& units) {
    for (NalUnit& u : units) {
        // Goes by u.type, so units must have been retyped as the splitters here do.
        if (u.type != kCra) continue;
        // 0x81 keeps the top and bottom bits of the first byte; only the type bits between them
        // change.
        u.bytes[0] = static_cast<uint8_t>((u.bytes[0] & 0x81) | (kBlaNoLeading << 1));
        u.type = kBlaNoLeading;
    }
}

}  // namespace engine::hevc

/*
 * Reads just enough of H.264 SPS, PPS and slice headers, with emulation prevention removed, to
 * compare parameter sets, recover picture-order data and rewrite an IDR slice's idr_pic_id. Fields
 * are walked in syntax order with a bit reader whose ok() turns false once a read runs past the
 * data, and fields that are not needed are read and dropped. The slice readers look up their PPS
 * and then their SPS by id in the lists they are given, reparsing each set as they go. setIdrPicId
 * swaps in an Exp-Golomb code exactly one byte longer or shorter, so the bits after it keep their
 * alignment.
 */
#include "bitstream/H264Headers.h"

#include "bitstream/RbspBits.h"

#include <algorithm>

namespace engine::h264 {

namespace {

using Bits = rbsp::BitReader;

// The payload of a unit without its header byte, emulation prevention removed.
Bytes payloadOf(const NalUnit& unit) { return rbsp::payload(unit.bytes, 1); }

// The payload again with emulation prevention, behind `header`.
Bytes unitOf(uint8_t header, const Bytes& payload) { return rbsp::unit(&header, 1, payload); }

// Each entry is a signed delta. Once `next` reaches 0, the remaining entries repeat `last` and no
// further bits are read.
void skipScalingList(Bits& r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && r.ok(); ++j) {
        // Adding 256 before the modulo keeps the result in 0..255 even for a negative delta.
        if (next != 0) next = (last + r.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

void skipHrd(Bits& r) {
    // cpb_cnt_minus1 + 1 entries follow, and the loop reads at most 32 of them.
    const unsigned count = r.ue() + 1;
    r.u(8);  // bit_rate_scale, cpb_size_scale
    // Each entry is bit_rate_value_minus1, cpb_size_value_minus1 and cbr_flag.
    for (unsigned i = 0; i < count && i < 32 && r.ok(); ++i) {
        r.ue();
        r.ue();
        r.u(1);
    }
    // Four 5-bit delay and offset lengths.
    r.u(20);
}

void readVui(Bits& r, SpsInfo& s) {
    if (r.u(1) && r.u(8) == 255) r.u(32);  // aspect ratio, extended SAR
    if (r.u(1)) r.u(1);                    // overscan
    if (r.u(1)) {                          // video signal type
        r.u(4);
        if (r.u(1)) r.u(24);
    }
    if (r.u(1)) {  // chroma location
        r.ue();
        r.ue();
    }
    // num_units_in_tick (32 bits), time_scale (32 bits) and fixed_frame_rate_flag (1 bit).
    if (r.u(1)) r.u(65);  // timing
    const bool nal = r.u(1);
    if (nal) skipHrd(r);
    const bool vcl = r.u(1);
    if (vcl) skipHrd(r);
    // low_delay_hrd_flag is present only when either HRD is present.
    if (nal || vcl) r.u(1);
    r.u(1);  // pic_struct_present_flag
    // Without bitstream_restriction_flag, the reorder and buffering fields are absent and the
    // SpsInfo defaults stay.
    if (!r.u(1) || !r.ok()) return;
    // These are the motion-vector and size limits that come before the two fields wanted here.
    r.u(1);
    r.ue();
    r.ue();
    r.ue();
    r.ue();
    const int reorder = static_cast<int>(r.ue());
    const int buffering = static_cast<int>(r.ue());
    // The values are stored only if the read stayed inside the data.
    if (r.ok()) {
        s.maxNumReorderFrames = reorder;
        s.maxDecFrameBuffering = buffering;
    }
}

const NalUnit* findSet(const std::vector<NalUnit>& sets, int id, bool sps) {
    for (const NalUnit& u : sets) {
        // Every candidate is reparsed, and the first whose id matches wins.
        const int own = sps ? readSps(u).id : readPps(u).id;
        if (own == id) return &u;
    }
    return nullptr;
}

// Reads an IDR slice header up to idr_pic_id: where its code starts, how long it is, its value.
struct IdrField {
    bool ok = false;
    size_t at = 0, length = 0;
    int value = -1;
};
IdrField findIdrField(const Bytes& rbsp, const std::vector<NalUnit>& sps, const std::vector<NalUnit>& pps) {
    IdrField f;
    Bits r(rbsp);
    r.ue();  // first_mb_in_slice
    r.ue();  // slice_type
    const NalUnit* p = findSet(pps, static_cast<int>(r.ue()), false);
    if (!r.ok() || !p) return f;
    const NalUnit* s = findSet(sps, readPps(*p).spsId, true);
    if (!s) return f;
    const SpsInfo info = readSps(*s);
    // colour_plane_id, then frame_num, then field_pic_flag with bottom_field_flag when fields are
    // possible.
    if (info.separateColourPlane) r.u(2);
    r.u(info.log2MaxFrameNum);
    if (!info.frameMbsOnly && r.u(1)) r.u(1);
    // A bit offset into the unescaped payload.
    f.at = r.position();
    f.value = static_cast<int>(r.ue());
    f.length = r.position() - f.at;
    // Values above 65535 are outside idr_pic_id's range.
    f.ok = r.ok() && f.value <= 65535;
    return f;
}

// Exp-Golomb length: 0 takes 1 bit, 1..2 take 3 bits, 3..6 take 5 bits. For value 5, 6 >> 2 is
// nonzero and 6 >> 3 is zero, so k = 2 and the code is 5 bits.
int codeLength(int value) {
    int k = 0;
    while ((value + 1) >> (k + 1)) ++k;
    return 2 * k + 1;
}

}  // namespace

SpsInfo readSps(const NalUnit& unit) {
    SpsInfo s;
    if (unit.type != kSps) return s;
    const Bytes rbsp = payloadOf(unit);
    Bits r(rbsp);
    s.profile = static_cast<int>(r.u(8));
    s.constraints = static_cast<int>(r.u(8));
    s.level = static_cast<int>(r.u(8));
    s.id = static_cast<int>(r.ue());
    // Only these profiles carry chroma format, bit depth and scaling matrices in the SPS.
    static constexpr int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), s.profile) != std::end(kHighProfiles)) {
        s.chromaFormat = static_cast<int>(r.ue());
        // separate_colour_plane_flag exists only for 4:4:4.
        if (s.chromaFormat == 3) s.separateColourPlane = r.u(1);
        s.bitDepthLuma = static_cast<int>(r.ue()) + 8;
        s.bitDepthChroma = static_cast<int>(r.ue()) + 8;
        r.u(1);  // qpprime_y_zero_transform_bypass_flag
        if (r.u(1))
            for (int i = 0; i < (s.chromaFormat == 3 ? 12 : 8) && r.ok(); ++i)
                if (r.u(1)) skipScalingList(r, i < 6 ? 16 : 64);
    }
    s.log2MaxFrameNum = static_cast<int>(r.ue()) + 4;
    s.pocType = static_cast<int>(r.ue());
    if (s.pocType == 0) {
        s.log2MaxPocLsb = static_cast<int>(r.ue()) + 4;
    } else if (s.pocType == 1) {
        s.deltaPicOrderAlwaysZero = r.u(1);
        s.offsetForNonRefPic = r.se();
        s.offsetForTopToBottomField = r.se();
        const unsigned cycle = r.ue();
        if (cycle > 255) r.u(64 * 1024);  // out of range: fails the read
        for (unsigned i = 0; i < cycle && r.ok(); ++i) s.offsetForRefFrame.push_back(r.se());
    }
    s.maxNumRefFrames = static_cast<int>(r.ue());
    r.u(1);  // gaps_in_frame_num_value_allowed_flag
    s.widthMbs = static_cast<int>(r.ue()) + 1;
    const int mapUnits = static_cast<int>(r.ue()) + 1;
    s.frameMbsOnly = r.u(1);
    // Without frame_mbs_only, map units are field pairs, so the picture height in macroblocks
    // doubles.
    s.heightMbs = s.frameMbsOnly ? mapUnits : 2 * mapUnits;
    if (!s.frameMbsOnly) r.u(1);
    r.u(1);  // direct_8x8_inference_flag
    // Four cropping offsets.
    if (r.u(1)) {
        r.ue();
        r.ue();
        r.ue();
        r.ue();
    }
    if (r.ok() && r.u(1)) readVui(r, s);
    // The id, frame_num and POC bounds follow the standard's ranges.
    s.valid = r.ok() && s.id >= 0 && s.id < 32 && s.log2MaxFrameNum <= 16 && s.pocType <= 2 &&
              (s.pocType != 0 || s.log2MaxPocLsb <= 16);
    return s;
}

int dpbFrames(const SpsInfo& sps) {
    // max_dec_frame_buffering from the VUI is preferred. Otherwise the value is MaxDpbMbs divided
    // by the frame's macroblocks, capped at 16. For example, 1920×1088 is 120×68 = 8160 MBs, and
    // at level 40 that gives 32768 / 8160 = 4.
    if (sps.maxDecFrameBuffering >= 0) return sps.maxDecFrameBuffering;
    // MaxDpbMbs of each level (level_idc 9 is level 1b).
    static constexpr struct {
        int level, mbs;
    } kLimits[] = {{9, 396},     {10, 396},    {11, 900},    {12, 2376},   {13, 2376},   {20, 2376},  {21, 4752},
                   {22, 8100},   {30, 8100},   {31, 18000},  {32, 20480},  {40, 32768},  {41, 32768}, {42, 34816},
                   {50, 110400}, {51, 184320}, {52, 184320}, {60, 696320}, {61, 696320}, {62, 696320}};
    int mbs = 0;
    for (const auto& l : kLimits)
        if (l.level == sps.level) mbs = l.mbs;
    // In Baseline, level_idc 11 with constraint_set3_flag set means level 1b.
    if (sps.profile == 66 && sps.level == 11 && (sps.constraints & 0x10)) mbs = 396;  // level 1b
    const int frame = sps.widthMbs * sps.heightMbs;
    // An unknown level or size gives the maximum of 16.
    if (mbs == 0 || frame <= 0) return 16;
    return std::min(mbs / frame, 16);
}

int reorderFrames(const SpsInfo& sps) {
    // Without a VUI value, reordering is assumed to fill the whole buffer.
    return sps.maxNumReorderFrames >= 0 ? sps.maxNumReorderFrames : dpbFrames(sps);
}

PpsInfo readPps(const NalUnit& unit) {
    PpsInfo p;
    if (unit.type != kPps) return p;
    const Bytes rbsp = payloadOf(unit);
    Bits r(rbsp);
    p.id = static_cast<int>(r.ue());
    p.spsId = static_cast<int>(r.ue());
    p.cabac = r.u(1);
    p.bottomFieldPicOrderInFramePresent = r.u(1);
    p.sliceGroups = static_cast<int>(r.ue()) + 1;
    // Slice group maps are not read: a PPS with them is valid, its later fields unknown.
    if (p.sliceGroups == 1) {
        // The num_ref_idx default values are stored with the +1 added.
        p.refIdxDefault[0] = static_cast<int>(r.ue()) + 1;
        p.refIdxDefault[1] = static_cast<int>(r.ue()) + 1;
        p.weightedPred = r.u(1);
        p.weightedBipredIdc = static_cast<int>(r.u(2));
        r.se();  // pic_init_qp_minus26
        r.se();  // pic_init_qs_minus26
        r.se();  // chroma_qp_index_offset
        r.u(1);  // deblocking_filter_control_present_flag
        r.u(1);  // constrained_intra_pred_flag
        p.redundantPicCntPresent = r.u(1);
    }
    p.valid = r.ok() && p.id < 256 && p.spsId < 32;
    // An id of -1 makes findSet skip this unit.
    if (!p.valid) p.id = -1;
    return p;
}

SliceOrder readSliceOrder(const NalUnit& slice, const std::vector<NalUnit>& spsList,
                          const std::vector<NalUnit>& ppsList) {
    SliceOrder o;
    if ((slice.type != kSlice && slice.type != kIdrSlice) || slice.bytes.empty()) return o;
    o.idr = slice.type == kIdrSlice;
    // nal_ref_idc: nonzero marks a reference picture.
    o.reference = (slice.bytes[0] >> 5) & 3;
    // The header is well within the slice's first bytes; the rest is its pictures' data.
    const size_t headerBytes = std::min<size_t>(slice.bytes.size(), 512);
    const Bytes rbsp = payloadOf(NalUnit{slice.type, Bytes(slice.bytes.begin(), slice.bytes.begin() + headerBytes)});
    Bits r(rbsp);
    r.ue();  // first_mb_in_slice
    // Modulo 5 folds types 5..9 onto 0..4. SP (3) is handled like P.
    const int sliceType = static_cast<int>(r.ue()) % 5;
    const bool p = sliceType == 0 || sliceType == 3, b = sliceType == 1;
    const NalUnit* ppsUnit = findSet(ppsList, static_cast<int>(r.ue()), false);
    if (!r.ok() || !ppsUnit) return o;
    const PpsInfo pps = readPps(*ppsUnit);
    const NalUnit* spsUnit = findSet(spsList, pps.spsId, true);
    if (!spsUnit || !pps.valid || pps.sliceGroups != 1) return o;
    o.sps = readSps(*spsUnit);
    const SpsInfo& sps = o.sps;
    if (!sps.valid) return o;
    if (sps.separateColourPlane) r.u(2);
    o.frameNum = static_cast<int>(r.u(sps.log2MaxFrameNum));
    if (!sps.frameMbsOnly && r.u(1)) {
        o.field = true;
        r.u(1);  // bottom_field_flag
    }
    if (o.idr) r.ue();  // idr_pic_id
    if (sps.pocType == 0) {
        o.pocLsb = static_cast<int>(r.u(sps.log2MaxPocLsb));
        if (pps.bottomFieldPicOrderInFramePresent && !o.field) o.deltaPocBottom = r.se();
    }
    if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
        o.deltaPoc[0] = r.se();
        if (pps.bottomFieldPicOrderInFramePresent && !o.field) o.deltaPoc[1] = r.se();
    }
    if (pps.redundantPicCntPresent) r.ue();
    if (b) r.u(1);  // direct_spatial_mv_pred_flag
    int refs[2] = {pps.refIdxDefault[0], pps.refIdxDefault[1]};
    if ((p || b) && r.u(1)) {  // num_ref_idx_active_override_flag
        refs[0] = static_cast<int>(r.ue()) + 1;
        if (b) refs[1] = static_cast<int>(r.ue()) + 1;
    }
    // More than 32 active references is out of range.
    if (refs[0] > 32 || refs[1] > 32) return o;
    // In each list, modification operations repeat until idc 3. Counts or idcs out of range leave
    // the order invalid.
    for (int list = 0; list < (b ? 2 : p ? 1 : 0) && r.ok(); ++list) {
        if (!r.u(1)) continue;  // ref_pic_list_modification_flag
        for (int n = 0; r.ok(); ++n) {
            const unsigned idc = r.ue();
            if (idc == 3) break;
            if (idc > 5 || n > 64) return o;
            r.ue();
        }
    }
    // A weight table is present for explicit P weighting or for B slices with weighted_bipred_idc
    // 1.
    if ((pps.weightedPred && p) || (pps.weightedBipredIdc == 1 && b)) {
        const bool chroma = !sps.separateColourPlane && sps.chromaFormat != 0;
        r.ue();  // luma_log2_weight_denom
        if (chroma) r.ue();
        for (int list = 0; list < (b ? 2 : 1) && r.ok(); ++list)
            for (int i = 0; i < refs[list] && r.ok(); ++i) {
                if (r.u(1)) {
                    r.se();
                    r.se();
                }
                if (chroma && r.u(1))
                    for (int k = 0; k < 4; ++k) r.se();
            }
    }
    // Reference-marking syntax exists only in reference slices.
    if (o.reference) {
        if (o.idr) {
            r.u(2);           // no_output_of_prior_pics_flag, long_term_reference_flag
        } else if (r.u(1)) {  // adaptive_ref_pic_marking_mode_flag
            for (int n = 0; r.ok(); ++n) {
                const unsigned op = r.ue();
                if (op == 0) break;
                if (op > 6 || n > 66) return o;
                // Operation 5 resets frame_num and picture order.
                if (op == 5) o.resetsCounts = true;
                if (op == 1 || op == 2 || op == 3 || op == 4 || op == 6) r.ue();
                if (op == 3) r.ue();
            }
        }
    }
    o.valid = r.ok();
    return o;
}

int slicePpsId(const NalUnit& slice) {
    // 16 bytes hold the first three short codes, the last of which is the PPS id.
    Bytes head(slice.bytes.begin(), slice.bytes.begin() + std::min<size_t>(slice.bytes.size(), 16));
    const Bytes rbsp = payloadOf(NalUnit{slice.type, head});
    Bits r(rbsp);
    r.ue();
    r.ue();
    const int id = static_cast<int>(r.ue());
    return r.ok() ? id : -1;
}

int idrPicId(const NalUnit& slice, const std::vector<NalUnit>& sps, const std::vector<NalUnit>& pps) {
    if (slice.type != kIdrSlice) return -1;
    const IdrField f = findIdrField(payloadOf(slice), sps, pps);
    return f.ok ? f.value : -1;
}

int otherIdrPicId(int current, const std::vector<int>& avoid) {
    // k + 4 makes the code 8 bits longer. It falls back to k - 4 when the longer code would pass
    // idr_pic_id's range. From current 0 (k = 0), the candidates are 15..30, and the first not in
    // `avoid` is returned.
    int k = (codeLength(current) - 1) / 2;
    k = k + 4 <= 15 ? k + 4 : k - 4;  // codes of 2k+1 bits hold 2^k - 1 .. 2^(k+1) - 2
    for (int v = (1 << k) - 1; v <= (1 << (k + 1)) - 2; ++v)
        if (std::find(avoid.begin(), avoid.end(), v) == avoid.end()) return v;
    return -1;
}

bool setIdrPicId(NalUnit& slice, int value, const std::vector<NalUnit>& sps, const std::vector<NalUnit>& pps) {
    if (slice.type != kIdrSlice || slice.bytes.empty() || value < 0) return false;
    const Bytes rbsp = payloadOf(slice);
    const IdrField f = findIdrField(rbsp, sps, pps);
    const int newLength = codeLength(value);
    // Only a change of exactly 8 bits keeps the rest of the slice byte-aligned.
    if (!f.ok || std::abs(newLength - static_cast<int>(f.length)) != 8) return false;
    // Bits are read most significant first.
    auto bitAt = [&](size_t i) { return (rbsp[i / 8] >> (7 - i % 8)) & 1; };
    Bytes out;
    int filled = 0;
    uint8_t byte = 0;
    auto put = [&](int bit) {
        byte = static_cast<uint8_t>((byte << 1) | bit);
        if (++filled == 8) {
            out.push_back(byte);
            filled = 0;
            byte = 0;
        }
    };
    for (size_t i = 0; i < f.at; ++i) put(bitAt(i));
    const int k = (newLength - 1) / 2;
    // k zeros, then the k + 1 bits of value + 1. Value 15 gives 0000 followed by 10000, which is 9
    // bits.
    for (int i = 0; i < k; ++i) put(0);
    const unsigned code = static_cast<unsigned>(value) + 1;
    for (int i = k; i >= 0; --i) put((code >> i) & 1);
    for (size_t i = f.at + f.length; i < rbsp.size() * 8; ++i) put(bitAt(i));
    if (filled != 0) return false;  // a whole number of bytes moved, so none is left over
    // Emulation prevention is reapplied behind the slice's original header byte.
    slice.bytes = unitOf(slice.bytes[0], out);
    return true;
}

}  // namespace engine::h264

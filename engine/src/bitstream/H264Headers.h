// The fields of H.264 parameter sets and slice headers that joining
// compressed pictures needs to read or change: what the decoder's picture
// buffer holds, and the number that tells two IDR pictures in a row apart.
#pragma once

#include "bitstream/H264Units.h"

#include <vector>

namespace engine::h264 {

struct SpsInfo {
    bool valid = false;
    int id = -1;
    int profile = 0, constraints = 0, level = 0;
    int chromaFormat = 1;
    bool separateColourPlane = false;
    int bitDepthLuma = 8, bitDepthChroma = 8;
    int log2MaxFrameNum = 0;
    int pocType = 0;
    int log2MaxPocLsb = 0;
    // pic_order_cnt_type 1: the counts follow a cycle of offsets.
    bool deltaPicOrderAlwaysZero = false;
    int offsetForNonRefPic = 0, offsetForTopToBottomField = 0;
    std::vector<int> offsetForRefFrame;
    bool frameMbsOnly = true;
    int maxNumRefFrames = 0;
    int widthMbs = 0, heightMbs = 0;  // of a frame
    // From the VUI's bitstream restriction; -1 when the SPS leaves them out.
    int maxNumReorderFrames = -1, maxDecFrameBuffering = -1;
};
SpsInfo readSps(const NalUnit& unit);

// How many frames the decoded picture buffer holds under this SPS: its
// max_dec_frame_buffering, or the level's limit for its size when it
// states none. A decoder that meets an IDR whose SPS changes this number
// (or the picture size) drops the pictures still waiting to be shown.
int dpbFrames(const SpsInfo& sps);
// How many pictures may wait for a later one before they are shown.
int reorderFrames(const SpsInfo& sps);

struct PpsInfo {
    bool valid = false;
    int id = -1, spsId = -1;
    bool cabac = false;
    bool bottomFieldPicOrderInFramePresent = false;
    int sliceGroups = 1;
    int refIdxDefault[2] = {1, 1};  // num_ref_idx_l0/l1_default_active
    bool weightedPred = false;
    int weightedBipredIdc = 0;
    bool redundantPicCntPresent = false;
};
PpsInfo readPps(const NalUnit& unit);

// What a slice header says about where its picture is shown: the fields
// the picture order count is worked out from.
struct SliceOrder {
    bool valid = false;
    bool idr = false;
    bool reference = false;  // nal_ref_idc above 0
    bool field = false;      // a field, not a frame
    int frameNum = 0;
    int pocLsb = 0, deltaPocBottom = 0;  // pic_order_cnt_type 0
    int deltaPoc[2] = {0, 0};            // pic_order_cnt_type 1
    bool resetsCounts = false;           // memory_management_control_operation 5
    SpsInfo sps;
};
// Reads the header of a slice (IDR or not) under the given sets, through
// its reference picture marking.
SliceOrder readSliceOrder(const NalUnit& slice, const std::vector<NalUnit>& sps, const std::vector<NalUnit>& pps);

// pic_parameter_set_id of a slice; -1 when unreadable.
int slicePpsId(const NalUnit& slice);

// idr_pic_id of an IDR slice under the given sets; -1 when unreadable.
int idrPicId(const NalUnit& slice, const std::vector<NalUnit>& sps, const std::vector<NalUnit>& pps);

// Gives an IDR slice another idr_pic_id, none of `avoid`. The new number's
// code is 8 bits longer or shorter than the old one's, so the rest of the
// slice moves by a whole byte and stays aligned as CABAC needs it. False
// when the slice cannot be read.
bool setIdrPicId(NalUnit& slice, int value, const std::vector<NalUnit>& sps, const std::vector<NalUnit>& pps);
// A number for setIdrPicId that is none of `avoid`, for a slice whose number is now `current`.
int otherIdrPicId(int current, const std::vector<int>& avoid);

}  // namespace engine::h264

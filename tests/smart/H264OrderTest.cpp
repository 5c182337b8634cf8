// Picture order counts worked out from slice header fields, for the kinds
// of stream the ffmpeg program's encoders do not write: counts of type 1
// (a cycle of offsets) and a count reset by memory management operation 5.
#include "bitstream/H264Order.h"

#include <gtest/gtest.h>

namespace {

using engine::h264::PictureOrder;
using engine::h264::SliceOrder;
using engine::h264::SpsInfo;

struct Picture {
    bool idr, reference;
    int frameNum, pocLsb, deltaPoc0;
    bool resets;
};

std::vector<int64_t> showingOrder(const SpsInfo& sps, const std::vector<Picture>& pictures) {
    PictureOrder order;
    std::vector<PictureOrder::Count> counts;
    for (const Picture& p : pictures) {
        SliceOrder s;
        s.valid = true;
        s.sps = sps;
        s.idr = p.idr;
        s.reference = p.reference;
        s.frameNum = p.frameNum;
        s.pocLsb = p.pocLsb;
        s.deltaPoc[0] = p.deltaPoc0;
        s.resetsCounts = p.resets;
        counts.push_back(order.next(s));
    }
    std::string fault;
    const std::vector<int64_t> shown = engine::h264::showingOrder(counts, fault);
    EXPECT_EQ(fault, "");
    return shown;
}

TEST(H264Order, CountsOfEachTypeGiveTheShowingOrder) {
    // Decode order I0 P3 B1 B2 P6 B4 B5 (showing order in the names).
    SpsInfo cycle;
    cycle.pocType = 1;
    cycle.log2MaxFrameNum = 4;
    cycle.offsetForRefFrame = {6};  // each reference frame moves the count on by three pictures
    cycle.offsetForNonRefPic = -4;
    const std::vector<int64_t> fromCycle = showingOrder(cycle, {{true, true, 0, 0, 0, false},
                                                                {false, true, 1, 0, 0, false},
                                                                {false, false, 2, 0, 0, false},
                                                                {false, false, 2, 0, 2, false},
                                                                {false, true, 2, 0, 0, false},
                                                                {false, false, 3, 0, 0, false},
                                                                {false, false, 3, 0, 2, false}});
    EXPECT_EQ(fromCycle, (std::vector<int64_t>{0, 3, 1, 2, 6, 4, 5}));

    // Type 0, 64 values of pic_order_cnt_lsb: decode order I0 P2 B1, then a
    // P that resets the counts (memory_management_control_operation 5;
    // its own lsb 8 counts as 0 afterwards), then a B whose lsb 36 is -28
    // after the reset (it would be 36 from 8), so it is shown before that
    // P, after everything decoded before the reset.
    SpsInfo lsb;
    lsb.pocType = 0;
    lsb.log2MaxFrameNum = 4;
    lsb.log2MaxPocLsb = 6;
    const std::vector<int64_t> withReset = showingOrder(lsb, {{true, true, 0, 0, 0, false},
                                                              {false, true, 1, 4, 0, false},
                                                              {false, false, 2, 2, 0, false},
                                                              {false, true, 2, 8, 0, true},
                                                              {false, false, 1, 36, 0, false}});
    EXPECT_EQ(withReset, (std::vector<int64_t>{0, 2, 1, 4, 3}));

    // Type 2: frame numbers wrap at 16 and the counts keep rising.
    SpsInfo frames;
    frames.pocType = 2;
    frames.log2MaxFrameNum = 4;
    std::vector<Picture> run{{true, true, 0, 0, 0, false}};
    for (int i = 1; i < 20; ++i) run.push_back({false, true, i % 16, 0, 0, false});
    std::vector<int64_t> inOrder(20);
    for (int i = 0; i < 20; ++i) inOrder[i] = i;
    EXPECT_EQ(showingOrder(frames, run), inOrder);
}

}  // namespace

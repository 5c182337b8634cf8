// Where each H.264 picture is shown, from the stream alone: the picture
// order counts its slice headers give, for containers (Matroska) that keep
// no decode times and whose packets' own times are then all there is.
#pragma once

#include "bitstream/H264Headers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine::h264 {

// Works out each picture's order count as a decoder does, one picture after
// another in decode order.
class PictureOrder {
public:
    struct Count {
        int64_t value = 0;
        bool startsPeriod = false;  // an IDR or a picture that resets the counts: all before it are shown first
    };
    Count next(const SliceOrder& slice);

private:
    int64_t prevMsb_ = 0, prevLsb_ = 0;                  // pic_order_cnt_type 0, of the last reference picture
    int64_t prevFrameNumOffset_ = 0, prevFrameNum_ = 0;  // types 1 and 2, of the last picture
    bool resetBefore_ = false;                           // the last picture reset the counts
};

// Numbers pictures in showing order from 0, given each one's count in
// decode order. Empty, with `fault` set, when two pictures of a period
// share a count.
std::vector<int64_t> showingOrder(const std::vector<PictureOrder::Count>& counts, std::string& fault);

}  // namespace engine::h264

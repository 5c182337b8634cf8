/*
 * Works out picture order counts from slice headers and turns them into showing positions.
 * PictureOrder::next must see every picture once, in decode order, because it carries the frame
 * number, offset and count parts of earlier pictures from one call to the next. The Counts it
 * returns, kept in that order, go to showingOrder, which ranks pictures by count within each
 * period that a startsPeriod picture opens.
 */
#include "bitstream/H264Order.h"

#include <algorithm>

namespace engine::h264 {

PictureOrder::Count PictureOrder::next(const SliceOrder& s) {
    const SpsInfo& sps = s.sps;
    const int64_t maxFrameNum = int64_t{1} << sps.log2MaxFrameNum;
    int64_t frameNumOffset = 0;
    if (!s.idr) {
        frameNumOffset = resetBefore_ ? 0 : prevFrameNumOffset_;
        // A frame_num below the previous one means it wrapped: with log2MaxFrameNum 4, going from
        // 15 to 0 adds 16 to the offset.
        if (prevFrameNum_ > s.frameNum) frameNumOffset += maxFrameNum;
    }
    int64_t top = 0, bottom = 0;
    if (sps.pocType == 0) {
        if (s.idr) prevMsb_ = prevLsb_ = 0;
        const int64_t maxLsb = int64_t{1} << sps.log2MaxPocLsb, lsb = s.pocLsb;
        int64_t msb = prevMsb_;
        // The lsb wrapped one way or the other: with maxLsb 16, a previous lsb of 14 and now 2
        // differ by 12, at least 8, so msb grows by 16 and the count is 18 when msb was 0.
        if (lsb < prevLsb_ && prevLsb_ - lsb >= maxLsb / 2) msb += maxLsb;
        else if (lsb > prevLsb_ && lsb - prevLsb_ > maxLsb / 2) msb -= maxLsb;
        top = msb + lsb;
        bottom = top + s.deltaPocBottom;
        // Only reference pictures become the base that later lsbs are compared with.
        if (s.reference) {
            prevMsb_ = msb;
            prevLsb_ = lsb;
        }
    } else if (sps.pocType == 1) {
        const int64_t cycle = static_cast<int64_t>(sps.offsetForRefFrame.size());
        int64_t absFrameNum = cycle != 0 ? frameNumOffset + s.frameNum : 0;
        if (!s.reference && absFrameNum > 0) --absFrameNum;
        int64_t expected = 0;
        if (absFrameNum > 0) {
            int64_t perCycle = 0;
            for (int offset : sps.offsetForRefFrame) perCycle += offset;
            // Whole cycles first, then the offsets up to the frame's place in its cycle: offsets
            // {2, 4} and absFrameNum 3 give 1 cycle of 6 plus 2, so 8.
            const int64_t cycles = (absFrameNum - 1) / cycle, inCycle = (absFrameNum - 1) % cycle;
            expected = cycles * perCycle;
            for (int64_t i = 0; i <= inCycle; ++i) expected += sps.offsetForRefFrame[static_cast<size_t>(i)];
        }
        if (!s.reference) expected += sps.offsetForNonRefPic;
        top = expected + s.deltaPoc[0];
        bottom = top + sps.offsetForTopToBottomField + s.deltaPoc[1];
    } else {
        // Twice the frame number, one less for a non-reference picture: offset 16 and frame_num 1
        // give 34, or 33.
        top = s.idr ? 0 : 2 * (frameNumOffset + s.frameNum) - (s.reference ? 0 : 1);
        bottom = top;
    }
    Count count{std::min(top, bottom), s.idr || s.resetsCounts};
    if (s.resetsCounts) {
        // The picture itself counts from 0 afterwards, and so do those after it.
        count.value = 0;
        if (sps.pocType == 0) {
            prevMsb_ = 0;
            prevLsb_ = top - std::min(top, bottom);
        }
    }
    prevFrameNumOffset_ = frameNumOffset;
    prevFrameNum_ = s.resetsCounts ? 0 : s.frameNum;
    resetBefore_ = s.resetsCounts;
    return count;
}

std::vector<int64_t> showingOrder(const std::vector<PictureOrder::Count>& counts, std::string& fault) {
    std::vector<int64_t> shown(counts.size());
    size_t begin = 0;
    while (begin < counts.size()) {
        size_t end = begin + 1;
        while (end < counts.size() && !counts[end].startsPeriod) ++end;
        std::vector<size_t> byCount;
        for (size_t i = begin; i < end; ++i) byCount.push_back(i);
        std::stable_sort(byCount.begin(), byCount.end(),
                         [&](size_t a, size_t b) { return counts[a].value < counts[b].value; });
        for (size_t k = 0; k < byCount.size(); ++k) {
            if (k > 0 && counts[byCount[k]].value == counts[byCount[k - 1]].value) {
                fault = "two of its pictures have the same picture order count";
                return {};
            }
            // Position is the rank within the period plus the number of pictures in earlier
            // periods: counts 0, 4, 2 in a period that begins at 0 give positions 0, 2, 1.
            shown[byCount[k]] = static_cast<int64_t>(begin + k);
        }
        begin = end;
    }
    return shown;
}

}  // namespace engine::h264

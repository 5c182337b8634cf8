// Joining the parameter sets of several H.264 or HEVC streams into one
// record: sets of the same id must be the same set.
#pragma once

#include "bitstream/H264Units.h"

#include <vector>

namespace engine {

// Adds the sets of `from` to `into`, each set's id read by `idOf`; false
// when a set of the same id holds something else.
template <class IdOf>
bool mergeParameterSets(const std::vector<h264::NalUnit>& from, std::vector<h264::NalUnit>& into, IdOf idOf) {
    for (const h264::NalUnit& unit : from) {
        const int id = idOf(unit);
        bool known = false;
        for (const h264::NalUnit& have : into) {
            if (idOf(have) != id) continue;
            if (have.bytes != unit.bytes) return false;
            known = true;
        }
        if (!known) into.push_back(unit);
    }
    return true;
}

}  // namespace engine

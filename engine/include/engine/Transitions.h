// The transitions the engine offers, in a fixed order: an index into this
// list is a transition id.
#pragma once

#include <string>
#include <vector>

namespace engine {

struct TransitionInfo {
    std::string name;       // readable: "Fade", "Wipe left", ...
    std::string xfadeName;  // the xfade filter's own name: "fade", "wipeleft"
};

// The xfade transitions this FFmpeg build offers, in a fixed order.
const std::vector<TransitionInfo>& transitionList();

}  // namespace engine

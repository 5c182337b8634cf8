// What makes a composition playable or savable, checked before any work.
#pragma once

#include "engine/Timeline.h"

#include <string>

namespace engine {

// Empty when the clips open and the output size and rate are usable;
// otherwise the reason, naming the file at fault.
std::string checkComposition(const Timeline& timeline);

}  // namespace engine

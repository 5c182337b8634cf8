// A seam that turned out not to join soundly while a smart save ran: copied
// and encoded pictures that would not decode as one stream. The save then
// renders the whole movie instead.
#pragma once

#include "engine/EngineError.h"

namespace engine {

class SeamError : public EngineError {
public:
    using EngineError::EngineError;
};

}  // namespace engine

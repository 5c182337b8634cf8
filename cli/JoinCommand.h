// splicora-join's merge and transition list: the parts that need the whole
// engine (encoders, filters).
#pragma once

#include "JoinOptions.h"

namespace cli {

// Prints "index<TAB>name<TAB>xfade name" for every transition.
int runListTransitions();

// Saves the composition with a progress display; Ctrl-C or SIGTERM cancel.
// Throws JoinError or engine::EngineError when the merge cannot start.
int runJoin(const JoinOptions& options);

}  // namespace cli

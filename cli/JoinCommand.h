// splicora-join's merge and transition list: the parts that need the whole
// engine (encoders, filters).
#pragma once

#include "ExitStatus.h"
#include "JoinOptions.h"

namespace cli {

// Prints "index<TAB>name<TAB>xfade name" for every transition.
Outcome runListTransitions();

// Saves the composition with a progress display; Ctrl-C or SIGTERM cancel.
// Throws JoinError or engine::EngineError when the merge cannot start.
Outcome runJoin(const JoinOptions& options);

}  // namespace cli

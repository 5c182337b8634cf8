// Gives the pages of freed memory back to the system. glibc keeps what a
// thread frees in that thread's arena, where the other threads' allocations
// do not reuse it: a stretch's decoders and mixer, gone once it is encoded,
// would otherwise stay resident while x264 takes memory of its own.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace engine {

inline void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace engine

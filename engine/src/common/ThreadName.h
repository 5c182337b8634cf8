// Names the calling thread (15 characters at most), so tools such as top
// and perf tell the pipeline's threads and their codec threads apart.
#pragma once

#include <pthread.h>

namespace engine {

inline void nameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace engine

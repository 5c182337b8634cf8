// Hands preview pictures from the job thread to the GUI thread, keeping
// only the newest: a picture that the window has not shown yet is replaced
// by a later one, so a slow window drops pictures instead of queuing them.
//
// Threads: put() on the job thread, take() and clear() on the GUI thread;
// both sides go through mutex_.
#pragma once

#include "engine/PreviewJob.h"

#include <memory>
#include <mutex>

namespace videoedit {

class PictureMailbox {
public:
    // Stores picture as the newest. True when the GUI thread must be woken
    // (no wake-up is pending yet); false when one is already on its way.
    bool put(std::shared_ptr<const engine::Picture> picture);
    // The newest picture (null when none arrived since the last take); the
    // next put() asks for a wake-up again.
    std::shared_ptr<const engine::Picture> take();
    void clear();

private:
    std::mutex mutex_;
    std::shared_ptr<const engine::Picture> newest_;
    bool wakePending_ = false;
};

}  // namespace videoedit

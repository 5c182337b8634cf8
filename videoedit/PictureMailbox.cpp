/*
 * A single-slot, mutex-guarded handoff: put overwrites the held picture and reports whether a
 * wake-up is needed, take empties the slot and rearms that report, and clear drops both.
 */
#include "PictureMailbox.h"

namespace videoedit {

bool PictureMailbox::put(std::shared_ptr<const engine::Picture> picture) {
    std::lock_guard lock(mutex_);
    newest_ = std::move(picture);
    if (wakePending_) return false;
    wakePending_ = true;
    return true;
}

std::shared_ptr<const engine::Picture> PictureMailbox::take() {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    return std::move(newest_);
}

void PictureMailbox::clear() {
    std::lock_guard lock(mutex_);
    newest_.reset();
    wakePending_ = false;
}

}  // namespace videoedit

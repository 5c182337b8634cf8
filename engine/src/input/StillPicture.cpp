#include "input/StillPicture.h"

#include <string>

namespace engine {

bool isStillPicture(const AVFormatContext* input, const AVStream* stream) {
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return true;
    const std::string format = input->iformat->name;
    if (format == "image2" || (format.size() > 5 && format.compare(format.size() - 5, 5, "_pipe") == 0)) return true;
    if (format == "gif" || format == "webp") {
        // An animation has a running time; a single picture has none.
        bool noDuration = input->duration == AV_NOPTS_VALUE || input->duration <= 0;
        return stream->nb_frames == 1 || (stream->nb_frames == 0 && noDuration);
    }
    return false;
}

}  // namespace engine

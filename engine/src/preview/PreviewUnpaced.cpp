// The preview's pictures without a window or a clock: every picture of the
// timeline as the feed makes it, as fast as the machine goes. The preview
// benchmark measures it; tests count its pictures.
#include "engine/PreviewJob.h"

#include "compose/VideoComposer.h"
#include "engine/EngineError.h"
#include "preview/PictureConverter.h"
#include "timeline/CompositionCheck.h"
#include "timeline/PictureGrid.h"

#include <algorithm>
#include <string>

namespace engine {

long PreviewJob::renderUnpaced(const Timeline& timeline) {
    const std::string problem = checkComposition(timeline);
    if (!problem.empty()) throw EngineError(ErrorKind::InvalidInput, problem);
    const PictureGrid grid = previewGrid(timeline.output);
    const AVRational rate = grid.rate;
    VideoComposer video(timeline, grid.width, grid.height, rate, nullptr, DecodeFor::Preview);
    PictureConverter converter(grid.width, grid.height);
    long count = 0;
    while (FramePtr frame = video.next()) {
        converter.convert(frame.get(), static_cast<double>(count) * rate.den / rate.num);
        ++count;
    }
    return count;
}

}  // namespace engine

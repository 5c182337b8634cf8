/*
 * Lists the transitions offered by FFmpeg's xfade filter, read at run time from the filter's
 * option table, each paired with a readable name. The list is built once, on the first call to
 * transitionList, and kept for the life of the process. A transition's index is its place in that
 * list, and the timeline checks its indices against this list's size. If the filter is not
 * available, the list is empty.
 */
#include "engine/Transitions.h"

#include "common/FfmpegRaii.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cctype>
#include <map>

namespace engine {

namespace {

// Readable names for the xfade transitions; a name missing here is made
// from the filter's own.
const std::map<std::string, std::string>& readableNames() {
    // A function-local static, built on the first call and shared by every later lookup.
    static const std::map<std::string, std::string> names = {
        {"fade", "Fade"},
        {"wipeleft", "Wipe left"},
        {"wiperight", "Wipe right"},
        {"wipeup", "Wipe up"},
        {"wipedown", "Wipe down"},
        {"slideleft", "Slide left"},
        {"slideright", "Slide right"},
        {"slideup", "Slide up"},
        {"slidedown", "Slide down"},
        {"circlecrop", "Circle crop"},
        {"rectcrop", "Rectangle crop"},
        {"distance", "Distance"},
        {"fadeblack", "Fade through black"},
        {"fadewhite", "Fade through white"},
        {"radial", "Radial"},
        {"smoothleft", "Smooth left"},
        {"smoothright", "Smooth right"},
        {"smoothup", "Smooth up"},
        {"smoothdown", "Smooth down"},
        {"circleopen", "Circle open"},
        {"circleclose", "Circle close"},
        {"vertopen", "Vertical open"},
        {"vertclose", "Vertical close"},
        {"horzopen", "Horizontal open"},
        {"horzclose", "Horizontal close"},
        {"dissolve", "Dissolve"},
        {"pixelize", "Pixelize"},
        {"diagtl", "Diagonal top left"},
        {"diagtr", "Diagonal top right"},
        {"diagbl", "Diagonal bottom left"},
        {"diagbr", "Diagonal bottom right"},
        {"hlslice", "Slice left"},
        {"hrslice", "Slice right"},
        {"vuslice", "Slice up"},
        {"vdslice", "Slice down"},
        {"hblur", "Horizontal blur"},
        {"fadegrays", "Fade through grays"},
        {"wipetl", "Wipe top left"},
        {"wipetr", "Wipe top right"},
        {"wipebl", "Wipe bottom left"},
        {"wipebr", "Wipe bottom right"},
        {"squeezeh", "Squeeze horizontally"},
        {"squeezev", "Squeeze vertically"},
        {"zoomin", "Zoom in"},
        {"fadefast", "Fade fast"},
        {"fadeslow", "Fade slow"},
        {"hlwind", "Wind left"},
        {"hrwind", "Wind right"},
        {"vuwind", "Wind up"},
        {"vdwind", "Wind down"},
        {"coverleft", "Cover left"},
        {"coverright", "Cover right"},
        {"coverup", "Cover up"},
        {"coverdown", "Cover down"},
        {"revealleft", "Reveal left"},
        {"revealright", "Reveal right"},
        {"revealup", "Reveal up"},
        {"revealdown", "Reveal down"},
    };
    return names;
}

std::vector<TransitionInfo> readTransitions() {
    std::vector<TransitionInfo> list;
    const AVFilter* xfade = avfilter_get_by_name("xfade");
    // Without the filter or its option class there is nothing to read, so the list stays empty.
    if (!xfade || !xfade->priv_class) return list;
    const AVClass* cls = xfade->priv_class;
    const AVOption* option = nullptr;
    // av_opt_next steps through every option of the class; the transition names are the constants
    // of the "transition" unit.
    while ((option = av_opt_next(&cls, option))) {
        // Options that are not named constants, and constants of other units, are skipped.
        if (option->type != AV_OPT_TYPE_CONST || !option->unit) continue;
        if (std::string(option->unit) != "transition") continue;
        std::string name = option->name;
        if (name == "custom") continue;  // needs an expression of its own
        auto known = readableNames().find(name);
        std::string readable = known != readableNames().end() ? known->second : name;
        // A name missing from the map is shown as the filter's own name with its first letter
        // capitalised, so "abc" becomes "Abc".
        if (known == readableNames().end() && !readable.empty())
            readable[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(readable[0])));
        // Entries keep the option table's order, which fixes each transition's index.
        list.push_back({readable, name});
    }
    return list;
}

}  // namespace

const std::vector<TransitionInfo>& transitionList() {
    // A local static is initialised once even when first reached from several threads.
    static const std::vector<TransitionInfo> list = readTransitions();
    return list;
}

}  // namespace engine

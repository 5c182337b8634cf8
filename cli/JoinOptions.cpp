/*
 * Parses splicora-join's argument list into a ParsedCommand without touching any file. A table
 * maps each valued option name to a setter bound to the slot it fills. The main loop splits
 * "--name=value", handles the bare flags, looks the rest up and feeds each setter its value,
 * refusing repeats through setOnce. Only after every argument is read does it choose the command:
 * help first, then version, then exactly one of list, probe or merge. For a merge it then checks
 * the rules between options and parses the size, rate and resize texts it held back. Numbers go
 * through from_chars, so their parsing never depends on the locale.
 */
#include "JoinOptions.h"

#include "engine/Timeline.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace cli {
namespace {

// The whole text must be consumed and the result finite: "1.5s" fails because end stops short of
// last, and "inf" or "nan" parse but fail isfinite.
bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+') ++first;  // from_chars takes no plus sign
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && std::isfinite(value);
}

// Empty text, trailing characters or a value outside int (from_chars reports result_out_of_range)
// all fail; a leading minus parses, and callers' range checks refuse it.
bool parseInt(const std::string& text, int& value) {
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(text.data(), last, value);
    return !text.empty() && ec == std::errc() && end == last;
}

// A value that may be given once; "--from1 1 --from1 2" is a typo worth reporting.
template <typename T>
void setOnce(std::optional<T>& slot, T value, const std::string& option) {
    // The option is named as it was spelled, and "-o" and "--output" share one slot, so "-o a
    // --output b" reports "--output is given twice".
    if (slot) throw UsageError(option + " is given twice");
    slot = std::move(value);
}

// Each check needs the clip's picture, except audio trims, which a separate --audioN can also
// satisfy; the audio check comes last, so stray trims are reported before a missing picture for
// the sound. A clip with --videoN passes all three.
void requireClip(const ClipOptions& clip, int number) {
    const std::string n = std::to_string(number);
    if (!clip.video && (clip.from || clip.to)) throw UsageError("--from" + n + " and --to" + n + " need --video" + n);
    if (!clip.video && !clip.audio && (clip.audioFrom || clip.audioTo))
        throw UsageError("--afrom" + n + " and --ato" + n + " need --audio" + n + " or --video" + n);
    // A sound plays under its own clip's picture; without one it would not be heard.
    if (!clip.video && clip.audio)
        throw UsageError("--audio" + n + " needs --video" + n + ": a clip's sound plays under its picture");
}

}  // namespace

// Negative values pass, since --tstart may begin before the cut; the limit is on the magnitude, so
// "-90000" is refused just as "90000" is.
double parseSeconds(const std::string& text, const std::string& option) {
    double value = 0;
    if (!parseDouble(text, value)) throw UsageError(option + " wants a number of seconds, not \"" + text + "\"");
    if (std::fabs(value) > engine::kMaxSeconds)
        throw UsageError(option + " can be at most " + std::to_string(std::lround(engine::kMaxSeconds)) +
                         " seconds (24 hours), not \"" + text + "\"");
    return value;
}

// Splits at the first 'x' or 'X': "1280x720" gives {1280, 720}, while "1280x" fails on the empty
// height and "1280x720x2" fails because "720x2" is not all digits.
std::pair<int, int> parseSize(const std::string& text) {
    const auto x = text.find_first_of("xX");
    int w = 0, h = 0;
    if (x == std::string::npos || !parseInt(text.substr(0, x), w) || !parseInt(text.substr(x + 1), h) ||
        !engine::usableOutputSide(w) || !engine::usableOutputSide(h))
        throw UsageError("--size wants WIDTHxHEIGHT in pixels (2 to " + std::to_string(engine::kMaxOutputSide) +
                         " a side), not \"" + text + "\"");
    return {w, h};
}

// A text with no slash is a decimal rate ("29.97"), one with a slash is numerator/denominator
// ("30000/1001"). If neither parses, rate stays default-constructed and goes through the same
// valid() and range check as a parsed one.
engine::FrameRate parseFrameRate(const std::string& text) {
    engine::FrameRate rate;
    const auto slash = text.find('/');
    if (slash == std::string::npos) {
        double fps = 0;
        if (parseDouble(text, fps)) rate = engine::FrameRate(fps);
    } else {
        int num = 0, den = 0;
        if (parseInt(text.substr(0, slash), num) && parseInt(text.substr(slash + 1), den))
            rate = engine::FrameRate(num, den);
    }
    if (!rate.valid() || rate.value() < engine::kMinOutputRate || rate.value() > engine::kMaxOutputRate)
        throw UsageError("--fps wants a frame rate from 1 to 120 (25, 29.97 or 30000/1001), not \"" + text + "\"");
    return rate;
}

ParsedCommand parseCommandLine(const std::vector<std::string>& args) {
    ParsedCommand parsed;
    JoinOptions& o = parsed.join;
    bool list = false, help = false, version = false;
    std::optional<std::string> probe, output, resize, size, fps;

    using Setter = std::function<void(const std::string& option, const std::string& value)>;
    // Each setter holds a reference to the slot it fills, either in parsed or in the locals above.
    // The map lives only for this call, so no setter outlives its target.
    std::map<std::string, Setter> valued;
    for (int i = 0; i < 2; ++i) {
        ClipOptions& c = o.clip[i];
        const std::string n = std::to_string(i + 1);
        valued["--video" + n] = [&c](auto& opt, auto& v) { setOnce(c.video, v, opt); };
        valued["--audio" + n] = [&c](auto& opt, auto& v) { setOnce(c.audio, v, opt); };
        // Times are parsed when the option is seen, before setOnce, so "--from1 x --from1 2"
        // reports the bad number rather than the repeat.
        valued["--from" + n] = [&c](auto& opt, auto& v) { setOnce(c.from, parseSeconds(v, opt), opt); };
        valued["--to" + n] = [&c](auto& opt, auto& v) { setOnce(c.to, parseSeconds(v, opt), opt); };
        valued["--afrom" + n] = [&c](auto& opt, auto& v) { setOnce(c.audioFrom, parseSeconds(v, opt), opt); };
        valued["--ato" + n] = [&c](auto& opt, auto& v) { setOnce(c.audioTo, parseSeconds(v, opt), opt); };
    }
    valued["--transition"] = [&o](auto& opt, auto& v) { setOnce(o.transition, v, opt); };
    valued["--tstart"] = [&o](auto& opt, auto& v) { setOnce(o.transitionStart, parseSeconds(v, opt), opt); };
    valued["--tend"] = [&o](auto& opt, auto& v) { setOnce(o.transitionEnd, parseSeconds(v, opt), opt); };
    // These stay as text until the command is chosen, so "--help --size junk" still prints help
    // instead of failing on the size.
    valued["--size"] = [&size](auto& opt, auto& v) { setOnce(size, v, opt); };
    valued["--fps"] = [&fps](auto& opt, auto& v) { setOnce(fps, v, opt); };
    valued["--resize"] = [&resize](auto& opt, auto& v) { setOnce(resize, v, opt); };
    // Both spellings get copies of the same lambda, and through it the same slot.
    valued["-o"] = valued["--output"] = [&output](auto& opt, auto& v) { setOnce(output, v, opt); };
    valued["--probe"] = [&probe](auto& opt, auto& v) { setOnce(probe, v, opt); };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only "--" names split on '=', at the first one: "--video1=a=b" gives the value "a=b",
        // while "-o=x" stays whole and is refused as an unknown option.
        if (name.rfind("--", 0) == 0) {
            const auto eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
        }
        // Help and version only take effect after the loop, so an unknown option or a bad value
        // elsewhere on the line still throws first.
        if (name == "--help" || name == "-h") {
            help = true;
            continue;
        }
        if (name == "--version") {
            if (value) throw UsageError("--version takes no value");
            version = true;
            continue;
        }
        if (name == "--reencode") {
            if (value) throw UsageError("--reencode takes no value");
            o.reencode = true;
            continue;
        }
        if (name == "--hevc-mov") {
            if (value) throw UsageError("--hevc-mov takes no value");
            o.hevcInMov = true;
            continue;
        }
        if (name == "--list-transitions") {
            if (value) throw UsageError("--list-transitions takes no value");
            list = true;
            continue;
        }
        auto setter = valued.find(name);
        if (setter == valued.end()) {
            // A word starting with '-' is treated as a misspelt option; anything else is a stray
            // positional argument.
            if (name.rfind("-", 0) == 0) throw UsageError("unknown option " + name + " (see --help)");
            throw UsageError("unexpected argument \"" + name + "\" (options come as --name value; see --help)");
        }
        // A detached value is taken verbatim, even if it starts with '-': "--output --help" makes
        // the output file "--help".
        if (!value) {
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
            value = args[++i];
        }
        setter->second(name, *value);
    }

    // Help wins over version, and both win over every other option and over the exclusivity check
    // below.
    if (help) {
        parsed.command = Command::Help;
        return parsed;
    }
    if (version) {
        parsed.command = Command::Version;
        return parsed;
    }
    // Any merge option counts, including --tstart, --reencode or --hevc-mov on their own, so these
    // select the merge and then fail its checks below.
    const bool anyJoin = o.clip[0].video || o.clip[0].audio || o.clip[1].video || o.clip[1].audio || o.transition ||
                         output || size || fps || resize || o.transitionStart || o.transitionEnd || o.reencode ||
                         o.hevcInMov;
    // At most one mode: "--probe f --list-transitions" throws. An empty argument list sets none of
    // them and falls through to "nothing to do".
    if ((list ? 1 : 0) + (probe ? 1 : 0) + (anyJoin ? 1 : 0) > 1)
        throw UsageError("--list-transitions, --probe and a merge cannot be combined");
    if (list) {
        parsed.command = Command::ListTransitions;
        return parsed;
    }
    if (probe) {
        parsed.command = Command::Probe;
        parsed.probePath = *probe;
        return parsed;
    }
    if (!anyJoin) throw UsageError("nothing to do (see --help)");

    // The first video is checked before the output, and both before the per-clip rules, so the
    // user sees the most basic omission first.
    if (!o.clip[0].video) throw UsageError("no first clip: give --video1 FILE");
    if (!output || output->empty()) throw UsageError("no output file: give -o OUT.avi|mpg|wmv|mov|mp4|mkv");
    requireClip(o.clip[0], 1);
    requireClip(o.clip[1], 2);
    if (!o.transition && (o.transitionStart || o.transitionEnd))
        throw UsageError("--tstart and --tend need --transition");
    // Without --resize, o.resize keeps its "stretch" default.
    if (resize) {
        if (*resize != "stretch" && *resize != "none" && *resize != "fit" && *resize != "crop")
            throw UsageError("--resize wants stretch, none, fit or crop, not \"" + *resize + "\"");
        o.resize = *resize;
    }
    // Width and height are always set together, so makePlan can read height whenever width is
    // present.
    if (size) {
        auto [w, h] = parseSize(*size);
        o.width = w;
        o.height = h;
    }
    if (fps) o.frameRate = parseFrameRate(*fps);
    o.output = *output;
    parsed.command = Command::Join;
    return parsed;
}

const char* usageText() {
    return "Usage:\n"
           "  splicora-join --video1 FILE [--from1 S] [--to1 E] [--audio1 FILE] [--afrom1 S] [--ato1 E]\n"
           "                [--video2 FILE ...same with 2...]\n"
           "                [--transition NAME|INDEX [--tstart S] [--tend E]]\n"
           "                [--size WxH] [--fps R] [--resize stretch|none|fit|crop] [--reencode]\n"
           "                [--hevc-mov]\n"
           "                -o OUT.{avi,mpg,wmv,mov,mp4,mkv}\n"
           "  splicora-join --list-transitions\n"
           "  splicora-join --probe FILE\n"
           "  splicora-join --help\n"
           "  splicora-join --version\n"
           "\n"
           "Joins two clips into one movie. Times are seconds. Unless given: each clip\n"
           "plays its whole file (a still image 1 s), its sound is the video's own,\n"
           "size and frame rate are the first video's (25 when it gives none), and a\n"
           "named transition runs from 0 to 3 s after the cut (--tstart may be negative\n"
           "to begin before the cut). NAME is a name or xfade name from --list-transitions.\n"
           "Each clip's sound (--audioN, or the video's own) starts with its picture: a\n"
           "shorter sound is followed by silence, a longer one is cut at the picture's\n"
           "end, and a still image without --audioN is silent; the sounds cross over in\n"
           "the transition's window, as the pictures do.\n"
           "Clips already in the output's video form (H.264 for .mov, .mp4 and .mkv,\n"
           "MPEG-2 for .mpg, MPEG-4 Part 2 for .avi) are copied unchanged except around\n"
           "trims and the transition; --reencode encodes everything. When every clip is\n"
           "HEVC, an .mp4 or .mkv is HEVC too, and so is a .mov with --hevc-mov.\n"
           "One line per clip says which it was and why.\n"
           "Times are at most 86400 s (24 hours). Progress goes to standard output; Ctrl-C\n"
           "or another terminating signal cancels and leaves no partial file.\n"
           "Exit status: 0 done, 1 failed, 2 bad command line, 128+N cancelled by signal N\n"
           "(130 for Ctrl-C).\n";
}

// SPLICORA_VERSION has to expand to a string literal, since it is joined to the neighbouring
// literals at compile time.
const char* versionText() { return "splicora-join " SPLICORA_VERSION "\n"; }

}  // namespace cli

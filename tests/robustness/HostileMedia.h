// Hostile and unusual inputs made at test time: damaged and cut-short
// movies, extreme picture sizes and formats, names and file kinds that are
// not plain files. Made once per process in fixtures::tempDir().
#pragma once

#include <string>
#include <vector>

namespace hostile {

// What a case is, for the entry points that take it.
enum class Kind {
    Movie,     // a movie with picture and sound (may be damaged)
    Picture,   // a picture without sound
    Sound,     // sound without picture
    NotMedia,  // no media at all, or not a regular file
};

struct Case {
    std::string name;  // short id, used in test names and in tests/ROBUSTNESS.md
    std::string path;
    Kind kind;
};

// Every case, in a fixed order. Throws std::runtime_error when a case cannot
// be made (ffmpeg missing or failing).
const std::vector<Case>& cases();

// One case by name; throws std::out_of_range when unknown.
const Case& find(const std::string& name);

// A good two-second 160x120 movie with sound, moov at the front.
std::string goodMovie();

// A movie long enough that a save runs for a while (a few seconds of work)
// and a fresh copy of it under dir (for cases that damage the input).
std::string longMovie();

// Writes the media cases' bytes (regular files only, at most maxBytes each)
// into dir as seed files named after the cases. For the fuzzer's corpus.
void writeSeeds(const std::string& dir, long maxBytes);

}  // namespace hostile

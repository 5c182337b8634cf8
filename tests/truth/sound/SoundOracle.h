// Reading a movie's sound back without the engine: the strength of a tone
// in short blocks (Goertzel), onsets of beeps and flashes with their own
// timestamps from the ffmpeg program's filters.
#pragma once

#include "Fixtures.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace soundoracle {

constexpr int kRate = 8000;  // the sound is decoded to mono at this rate

// Amplitude of a tone of `frequency` Hz in samples [from, from + count), Hann windowed.
inline double toneAmplitude(const std::vector<float>& s, size_t from, size_t count, double frequency) {
    if (from + count > s.size() || count < 2) return 0.0;
    const double pi = 3.14159265358979323846;
    const double w = 2.0 * pi * frequency / kRate;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * pi * i / (count - 1));
        re += hann * s[from + i] * std::cos(w * i);
        im -= hann * s[from + i] * std::sin(w * i);
        windowSum += hann;
    }
    return 2.0 * std::hypot(re, im) / windowSum;
}

// Times (seconds, in the file's own timestamps) where `signal` rises above
// `threshold` after having been below it.
inline std::vector<double> rises(const std::vector<std::pair<double, double>>& signal, double threshold) {
    std::vector<double> at;
    bool above = false;
    for (const auto& [t, v] : signal) {
        if (!above && v > threshold) at.push_back(t);
        above = v > threshold;
    }
    return at;
}

// (time, value) pairs from "time,value" lines an ffprobe run printed.
inline std::vector<std::pair<double, double>> readPairs(const std::string& lavfiGraph, const std::string& tag) {
    std::string out;
    fixtures::run("ffprobe -v error -f lavfi -i " + fixtures::shellQuote(lavfiGraph) +
                      " -show_entries frame=pts_time:frame_tags=" + tag + " -of csv=p=0",
                  &out);
    std::vector<std::pair<double, double>> pairs;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string value = line.substr(comma + 1);
        const double v = value == "-inf" ? -1000.0 : std::atof(value.c_str());
        pairs.emplace_back(std::atof(line.c_str()), v);
    }
    return pairs;
}

// Times of white flashes in the movie's picture (mean luma over 128).
inline std::vector<double> flashes(const std::string& movie) {
    return rises(readPairs("movie=" + movie + ",signalstats", "lavfi.signalstats.YAVG"), 128.0);
}

// Times of beeps in the movie's sound: 2 ms blocks louder than -30 dBFS.
inline std::vector<double> beeps(const std::string& movie) {
    return rises(readPairs("amovie=" + movie + ",asetnsamples=n=96:p=0,astats=metadata=1:reset=1",
                           "lavfi.astats.Overall.RMS_level"),
                 -30.0);
}

}  // namespace soundoracle

// A frame rate as an exact fraction: 24000/1001 stays 24000/1001 from the
// file's header to the encoder, so a clip is recognised as being at the
// output's rate however its rate was written down.
#pragma once

#include <string>
#include <vector>

namespace engine {

struct FrameRate {
    int num = 0;  // frames ...
    int den = 1;  // ... per this many seconds

    FrameRate() = default;
    FrameRate(int numerator, int denominator);  // reduced; a zero or negative denominator gives an invalid rate
    // A rate written as a decimal, as people type it and as a float property
    // carries it: 23.976 and 23.98 are 24000/1001, 29.97 is 30000/1001,
    // 59.94 is 60000/1001; 12.5 is 25/2; otherwise the simplest fraction
    // that the decimal is a rounding of. Not finite or not above 0: invalid.
    FrameRate(double fps);  // NOLINT(google-explicit-constructor): a decimal rate is a rate

    bool valid() const { return num > 0 && den > 0; }
    double value() const;  // frames per second; 0 when invalid
    // "25", "23.976 (24000/1001)": the decimal people know, with the fraction
    // when it is not whole, so two rates that differ never read the same.
    std::string text() const;

    friend bool operator==(const FrameRate& a, const FrameRate& b) { return a.num == b.num && a.den == b.den; }
};

// The rate a decimal shown or typed with two places means in a composition:
// one of the clips' own rates when it rounds like that rate (29.97 for a
// 30000/1001 clip, 30.02 for a 45000/1499 one), so that clip plays and is
// copied at its own rate; otherwise FrameRate(fps).
FrameRate rateMeant(double fps, const std::vector<FrameRate>& clipRates);

}  // namespace engine

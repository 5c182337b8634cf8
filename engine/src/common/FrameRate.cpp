#include "engine/FrameRate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>

namespace engine {

namespace {

constexpr int64_t kLargestTerm = 1000000;  // numerator and denominator of a rate made from a decimal

// The NTSC family (24000/1001, 30000/1001, ...) from its usual decimals:
// two or three places, or a float's rounding of them.
FrameRate ntscRate(double fps) {
    const double whole = fps * 1.001;
    const double nearest = std::round(whole);
    if (nearest < 1.0 || std::fabs(whole - nearest) > 0.006 || std::fabs(fps - std::round(fps)) < 0.01) return {};
    return FrameRate(static_cast<int>(nearest) * 1000, 1001);
}

// The fraction with the smallest denominator within `tolerance` of x, from
// the continued fraction of x.
FrameRate simplestNear(double x, double tolerance) {
    int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double rest = x;
    for (int i = 0; i < 40; ++i) {
        const double a = std::floor(rest);
        if (a > static_cast<double>(kLargestTerm)) break;
        const auto ai = static_cast<int64_t>(a);
        const int64_t p2 = ai * p1 + p0, q2 = ai * q1 + q0;
        if (p2 > kLargestTerm || q2 > kLargestTerm) break;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        if (std::fabs(static_cast<double>(p1) / static_cast<double>(q1) - x) <= tolerance) break;
        const double frac = rest - a;
        if (frac < 1e-12) break;
        rest = 1.0 / frac;
    }
    return q1 > 0 ? FrameRate(static_cast<int>(p1), static_cast<int>(q1)) : FrameRate{};
}

}  // namespace

FrameRate::FrameRate(int numerator, int denominator) {
    if (numerator <= 0 || denominator <= 0) return;
    const int g = std::gcd(numerator, denominator);
    num = numerator / g;
    den = denominator / g;
}

FrameRate::FrameRate(double fps) {
    if (!std::isfinite(fps) || fps <= 0.0 || fps > static_cast<double>(kLargestTerm)) return;
    FrameRate r = ntscRate(fps);
    // A float carries about seven digits: what lies closer than that is the same rate.
    if (!r.valid()) r = simplestNear(fps, fps * 1e-7);
    *this = r;
}

double FrameRate::value() const { return valid() ? static_cast<double>(num) / den : 0.0; }

std::string FrameRate::text() const {
    if (!valid()) return "none";
    char decimal[32];
    std::snprintf(decimal, sizeof decimal, "%.3f", value());
    std::string out = decimal;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    if (den == 1) return out;
    return out + " (" + std::to_string(num) + "/" + std::to_string(den) + ")";
}

FrameRate rateMeant(double fps, const std::vector<FrameRate>& clipRates) {
    constexpr double kShownPlaces = 0.005;  // half the last of two decimals
    const FrameRate* nearest = nullptr;
    for (const FrameRate& r : clipRates)
        if (r.valid() && std::fabs(r.value() - fps) <= kShownPlaces &&
            (!nearest || std::fabs(r.value() - fps) < std::fabs(nearest->value() - fps)))
            nearest = &r;
    return nearest ? *nearest : FrameRate(fps);
}

}  // namespace engine

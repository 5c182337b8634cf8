/*
 * Reads and writes the control's fixed-size initial-state block. parseInitialState rejects the
 * whole block for a wrong size, magic or version. Otherwise it reads each field little-endian at
 * its fixed offset and replaces zero or out-of-range values with the defaults of a fresh
 * InitialState. encodeInitialState writes the same offsets into a zero-filled block, so the
 * reserved bytes stay zero.
 */
#include "InitialState.h"

#include "control/VideoEditContract.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace videoedit {
namespace {

constexpr char kMagic[4] = {'S', 'V', 'E', 'C'};

template <typename T>
T readLe(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

template <typename T>
void writeLe(QByteArray& bytes, int offset, T value) {
    qToLittleEndian<T>(value, bytes.data() + offset);
}

}  // namespace

InitialState parseInitialState(const QByteArray& bytes) {
    InitialState state;
    // Each of these three checks returns the untouched default state, so a damaged block never
    // yields a partly read one.
    if (bytes.size() != contract::kInitialStateSize) return state;
    if (std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0) return state;
    if (static_cast<uint8_t>(bytes[4]) != kInitialStateVersion) return state;

    const InitialState defaults;
    state.keepAspectRatio = bytes[5] != 0;
    const int width = readLe<uint16_t>(bytes, 6);
    const int height = readLe<uint16_t>(bytes, 8);
    const float rate = readLe<float>(bytes, 10);
    const int32_t format = readLe<int32_t>(bytes, 14);
    const int depth = readLe<uint16_t>(bytes, 18);
    // A uint16 value above 32767, such as 40000, falls back to the default 320 in the same way as
    // zero.
    state.outputWidth = width > 0 && width <= 32767 ? width : defaults.outputWidth;
    state.outputHeight = height > 0 && height <= 32767 ? height : defaults.outputHeight;
    // NaN, infinity, zero, negative rates and rates above 1000 all give the default 25.
    state.outputFrameRate = std::isfinite(rate) && rate > 0 && rate <= 1000 ? rate : defaults.outputFrameRate;
    state.outputFormat = format != 0 ? format : defaults.outputFormat;
    state.outputBitDepth = depth != 0 ? depth : defaults.outputBitDepth;
    state.audioOptionA = readLe<int16_t>(bytes, 20);
    state.audioOptionB = readLe<int16_t>(bytes, 22);
    state.audioOptionC = readLe<int16_t>(bytes, 24);
    const int32_t sampleRate = readLe<int32_t>(bytes, 26);
    // A negative rate becomes 0, the same value a block with no rate carries.
    state.audioSampleRate = sampleRate > 0 ? sampleRate : 0;
    return state;
}

QByteArray encodeInitialState(const InitialState& state) {
    QByteArray bytes(contract::kInitialStateSize, '\0');
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    bytes[4] = static_cast<char>(kInitialStateVersion);
    bytes[5] = state.keepAspectRatio ? 1 : 0;
    writeLe<uint16_t>(bytes, 6, static_cast<uint16_t>(state.outputWidth));
    writeLe<uint16_t>(bytes, 8, static_cast<uint16_t>(state.outputHeight));
    writeLe<float>(bytes, 10, static_cast<float>(state.outputFrameRate));
    writeLe<int32_t>(bytes, 14, state.outputFormat);
    writeLe<uint16_t>(bytes, 18, static_cast<uint16_t>(state.outputBitDepth));
    writeLe<int16_t>(bytes, 20, static_cast<int16_t>(state.audioOptionA));
    writeLe<int16_t>(bytes, 22, static_cast<int16_t>(state.audioOptionB));
    writeLe<int16_t>(bytes, 24, static_cast<int16_t>(state.audioOptionC));
    writeLe<int32_t>(bytes, 26, state.audioSampleRate);
    return bytes;
}

}  // namespace videoedit

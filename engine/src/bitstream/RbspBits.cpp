/*
 * Removes and restores the emulation prevention bytes of a unit's payload and reads fixed-length
 * and Exp-Golomb fields from the bare bytes.
 */
#include "bitstream/RbspBits.h"

namespace engine::rbsp {

Bytes payload(const Bytes& unit, size_t headerBytes) {
    Bytes out;
    out.reserve(unit.size());
    int zeros = 0;
    for (size_t i = headerBytes; i < unit.size(); ++i) {
        const uint8_t b = unit[i];
        // A 3 after two zeros is dropped: 00 00 03 01 reads 00 00 01.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

Bytes unit(const uint8_t* header, size_t headerBytes, const Bytes& payload) {
    Bytes out(header, header + headerBytes);
    int zeros = 0;
    for (uint8_t b : payload) {
        // A 3 goes before any byte 0..3 that follows two zeros, so no start code forms inside the
        // payload.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    // A unit may not end in a zero byte (trailing cabac_zero_words).
    if (!payload.empty() && payload.back() == 0) out.push_back(3);
    return out;
}

uint32_t BitReader::u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        if (pos_ >= data_.size() * 8) {
            ok_ = false;
            return 0;
        }
        v = (v << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
        ++pos_;
    }
    return v;
}

uint32_t BitReader::ue() {
    int zeros = 0;
    while (ok_ && u(1) == 0)
        if (++zeros > 31) ok_ = false;
    if (!ok_) return 0;
    // With n leading zeros, the value is 2^n - 1 plus the next n bits: 00101 gives 3 + 1 = 4.
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + u(zeros));
}

int32_t BitReader::se() {
    const uint32_t k = ue();
    // Codes 1, 2, 3, 4 give 1, -1, 2, -2.
    return k & 1 ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
}

}  // namespace engine::rbsp

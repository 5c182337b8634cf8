#pragma once
// The raw bytes of an H.264 or HEVC unit's payload (emulation prevention
// removed and put back) and a reader of its fixed-length and Exp-Golomb
// fields. Both standards share these rules; only the header length differs.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::rbsp {

using Bytes = std::vector<uint8_t>;

// The unit's payload after its `headerBytes`, without emulation prevention bytes.
Bytes payload(const Bytes& unit, size_t headerBytes);

// `header` followed by `payload` with emulation prevention bytes put back,
// and a final one where the payload ends in a zero byte.
Bytes unit(const uint8_t* header, size_t headerBytes, const Bytes& payload);

// Reads a payload bit by bit; reading past its end clears ok() and gives 0.
class BitReader {
public:
    explicit BitReader(const Bytes& payload) : data_(payload) {}
    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    uint32_t u(int n);
    uint32_t ue();
    int32_t se();

private:
    const Bytes& data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace engine::rbsp

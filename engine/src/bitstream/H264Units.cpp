/*
 * Splits H.264 packets into NAL units in either framing, frames them again with 4-byte lengths,
 * and reads or builds the avcC record. Both splitters tag each unit with the low five bits of its
 * first byte as its type. joinLengthPrefixed writes the 4-byte lengths that makeAvcC declares. An
 * internal Exp-Golomb reader gives parameterSetId the ids that open an SPS or PPS payload.
 */
#include "bitstream/H264Units.h"

#include <algorithm>

namespace engine::h264 {

namespace {

// Exp-Golomb reading over a unit's payload, emulation prevention removed.
class BitReader {
public:
    // Skips the header byte, drops each 3 that follows two zeros, and keeps only the first 64
    // payload bytes.
    explicit BitReader(const Bytes& unit) {
        int zeros = 0;
        for (size_t i = 1; i < unit.size() && rbsp_.size() < 64; ++i) {
            if (zeros >= 2 && unit[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = unit[i] == 0 ? zeros + 1 : 0;
            rbsp_.push_back(unit[i]);
        }
    }
    bool bit(int& out) {
        if (pos_ >= rbsp_.size() * 8) return false;
        out = (rbsp_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return true;
    }
    bool skip(int bits) {
        int b;
        for (int i = 0; i < bits; ++i)
            if (!bit(b)) return false;
        return true;
    }
    int ue() {
        int zeros = 0, b = 0;
        for (;;) {
            if (!bit(b)) return -1;
            if (b) break;
            // Gives -1 past 31 leading zeros, and a value above 0xFFFF also gives -1, so -1 always
            // means unreadable.
            if (++zeros > 31) return -1;
        }
        long value = 0;
        for (int i = 0; i < zeros; ++i) {
            if (!bit(b)) return -1;
            value = (value << 1) | b;
        }
        // n leading zeros and an n-bit suffix s give 2^n - 1 + s: bits 00101 have n 2 and s 1, so
        // 4.
        value += (1L << zeros) - 1;
        return value > 0xFFFF ? -1 : static_cast<int>(value);
    }

private:
    Bytes rbsp_;
    size_t pos_ = 0;
};

}  // namespace

bool splitLengthPrefixed(const uint8_t* data, size_t size, int lengthSize, std::vector<NalUnit>& units) {
    units.clear();
    if (lengthSize < 1 || lengthSize > 4) return false;
    size_t pos = 0;
    while (pos < size) {
        // A length field cut off by the packet's end fails; units read before a failure stay in
        // `units`.
        if (size - pos < static_cast<size_t>(lengthSize)) return false;
        size_t length = 0;
        for (int i = 0; i < lengthSize; ++i) length = (length << 8) | data[pos + i];
        pos += lengthSize;
        // A zero length fails too, so each unit has at least the header byte its type comes from.
        if (length == 0 || length > size - pos) return false;
        units.push_back({data[pos] & 0x1F, Bytes(data + pos, data + pos + length)});
        pos += length;
    }
    return true;
}

std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size) {
    std::vector<NalUnit> units;
    auto startCodeAt = [&](size_t i) { return i + 3 <= size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1; };
    size_t i = 0;
    while (i < size && !startCodeAt(i)) ++i;
    while (i < size) {
        const size_t begin = i + 3;
        size_t end = begin;
        while (end < size && !startCodeAt(end)) ++end;
        size_t last = end;
        // Trailing zeros belong to the next start code (four-byte form) or are padding.
        while (last > begin && data[last - 1] == 0) --last;
        if (last > begin) units.push_back({data[begin] & 0x1F, Bytes(data + begin, data + last)});
        i = end;
    }
    return units;
}

Bytes joinLengthPrefixed(const std::vector<NalUnit>& units) {
    Bytes out;
    for (const NalUnit& u : units) {
        const uint32_t n = static_cast<uint32_t>(u.bytes.size());
        // A big-endian 4-byte length goes before each unit.
        out.push_back(n >> 24);
        out.push_back((n >> 16) & 0xFF);
        out.push_back((n >> 8) & 0xFF);
        out.push_back(n & 0xFF);
        out.insert(out.end(), u.bytes.begin(), u.bytes.end());
    }
    return out;
}

bool withFourByteLengths(const uint8_t* data, size_t size, int lengthSize, Bytes& out) {
    std::vector<NalUnit> units;
    if (!splitLengthPrefixed(data, size, lengthSize, units)) return false;
    out = joinLengthPrefixed(units);
    return true;
}

int parameterSetId(const NalUnit& unit) {
    BitReader reader(unit.bytes);
    if (unit.type == kSps) {
        if (!reader.skip(24)) return -1;  // profile, constraint flags, level
        return reader.ue();
    }
    if (unit.type == kPps) return reader.ue();
    return -1;
}

bool parseAvcC(const uint8_t* record, size_t size, AvcConfig& config) {
    // Reset first; on failure, config keeps whatever sets were read before the fault.
    config = AvcConfig{};
    if (size < 7 || record[0] != 1) return false;
    // The low two bits of byte 4 hold the length size minus one: 0xFF gives 4.
    config.lengthSize = (record[4] & 3) + 1;
    size_t pos = 5;
    auto readSets = [&](int count, int type, std::vector<NalUnit>& into) {
        for (int i = 0; i < count; ++i) {
            if (size - pos < 2) return false;
            const size_t n = (static_cast<size_t>(record[pos]) << 8) | record[pos + 1];
            pos += 2;
            if (n == 0 || n > size - pos) return false;
            into.push_back({type, Bytes(record + pos, record + pos + n)});
            pos += n;
        }
        return true;
    };
    // The low five bits of byte 5 count the SPS; the byte after them counts the PPS.
    if (!readSets(record[pos++] & 0x1F, kSps, config.sps)) return false;
    if (pos >= size) return false;
    const int ppsCount = record[pos++];
    // A record without any SPS is refused; bytes after the last PPS are not read.
    return readSets(ppsCount, kPps, config.pps) && !config.sps.empty();
}

Bytes makeAvcC(const std::vector<NalUnit>& sps, const std::vector<NalUnit>& pps) {
    Bytes out;
    // The profile and level a decoder must support to decode every SPS: the
    // highest of them, and only the constraints that all of them keep.
    auto rank = [](int p) { return p == 66 ? 0 : p == 77 ? 1 : p == 100 ? 2 : 3; };
    int profile = -1, constraints = 0xFF, level = 0;
    for (const NalUnit& u : sps) {
        if (u.bytes.size() < 4) continue;
        // 66 ranks below 77, 77 below 100, and any other profile above all three; among those
        // others the first one met stays. Profiles 77 then 100 give 100.
        if (profile < 0 || rank(u.bytes[1]) > rank(profile)) profile = u.bytes[1];
        constraints &= u.bytes[2];
        level = std::max<int>(level, u.bytes[3]);
    }
    // With no SPS of four bytes or more, the record declares profile 100, no constraints and level
    // 0.
    if (profile < 0) profile = 100, constraints = 0;
    out = {1,    static_cast<uint8_t>(profile),          static_cast<uint8_t>(constraints), static_cast<uint8_t>(level),
           0xFF, static_cast<uint8_t>(0xE0 | sps.size())};
    auto put = [&out](const NalUnit& u) {
        out.push_back(static_cast<uint8_t>(u.bytes.size() >> 8));
        out.push_back(static_cast<uint8_t>(u.bytes.size() & 0xFF));
        out.insert(out.end(), u.bytes.begin(), u.bytes.end());
    };
    for (const NalUnit& u : sps) put(u);
    out.push_back(static_cast<uint8_t>(pps.size()));
    for (const NalUnit& u : pps) put(u);
    // The High profiles' extension: 4:2:0, 8 bits, no SPS extensions.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        out.push_back(0xFC | 1);
        out.push_back(0xF8);
        out.push_back(0xF8);
        out.push_back(0);
    }
    return out;
}

}  // namespace engine::h264

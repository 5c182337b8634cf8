/*
 * Finds MPEG-2 and MPEG-4 Part 2 start codes and reads just enough header bits from each payload
 * to type pictures, compare sequence headers and cut out the headers to copy. Every reader first
 * lists the start codes with startCodes, then walks that list. payload bounds each header by the
 * next start code, and the local BitReader reads it. A read past that bound yields zeros and an
 * overrun flag, which the readers turn into kNone or a false valid. Nothing is kept between calls.
 */
#include "bitstream/MpegUnits.h"

namespace engine::mpeg {

namespace {

// 0xB3 is a sequence header in MPEG-2 but a group of VOPs in MPEG-4, so each standard gets its own
// names.
constexpr uint8_t kMpeg2Picture = 0x00, kMpeg2Sequence = 0xB3, kMpeg2Extension = 0xB5, kMpeg2Gop = 0xB8;
constexpr uint8_t kMpeg4Gov = 0xB3, kMpeg4Vop = 0xB6;

// Video object layer start codes take the sixteen values 0x20 to 0x2F.
bool isMpeg4Vol(uint8_t code) { return code >= 0x20 && code <= 0x2F; }

// Reads bits most significant first; past the end it reads zeros and says so.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Bits 1,0,1 give 5. Each bit past size_ counts as 0 and sets overrun_, so a value read from a
    // short header is not to be trusted.
    unsigned read(int bits) {
        unsigned value = 0;
        for (int i = 0; i < bits; ++i) {
            const size_t byte = position_ / 8;
            unsigned bit = 0;
            if (byte < size_) bit = (data_[byte] >> (7 - position_ % 8)) & 1;
            else overrun_ = true;
            value = (value << 1) | bit;
            ++position_;
        }
        return value;
    }
    bool overrun() const { return overrun_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool overrun_ = false;
};

// The payload after the start code at `codes[i]`, up to the next one.
std::pair<const uint8_t*, size_t> payload(const uint8_t* data, size_t size, const std::vector<StartCode>& codes,
                                          size_t i) {
    // The start code is four bytes (00 00 01 and the code), so the payload begins four on. The
    // last code's payload runs to the end of the data.
    const size_t from = codes[i].at + 4;
    const size_t to = i + 1 < codes.size() ? codes[i + 1].at : size;
    return {data + from, to > from ? to - from : 0};
}

}  // namespace

std::vector<StartCode> startCodes(const uint8_t* data, size_t size) {
    std::vector<StartCode> codes;
    // `i + 3 < size` keeps the code byte inside the data, so a prefix in the last three bytes is
    // not listed. After a match, scanning resumes past the code byte (3 here plus the loop's 1).
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            codes.push_back({i, data[i + 3]});
            i += 3;
        }
    }
    return codes;
}

Mpeg2Packet readMpeg2Packet(const uint8_t* data, size_t size) {
    Mpeg2Packet packet;
    const std::vector<StartCode> codes = startCodes(data, size);
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint8_t code = codes[i].code;
        // Sequence and GOP headers count only before the first picture, as the headers in front of
        // it.
        if (code == kMpeg2Sequence && packet.pictures == 0) packet.sequenceHeader = true;
        if (code == kMpeg2Gop && packet.pictures == 0) packet.gopHeader = true;
        if (code != kMpeg2Picture) continue;
        // Every picture start code is counted, but the post-increment lets only the first one's
        // header be read.
        if (packet.pictures++ > 0) continue;
        auto [bytes, length] = payload(data, size, codes, i);
        BitReader bits(bytes, length);
        // temporal_reference takes 10 bits and picture_coding_type 3. Coding type 1, 2 or 3 gives
        // intra, predicted or bidirectional; any other value, or a header cut short, gives kNone.
        packet.temporalReference = static_cast<int>(bits.read(10));
        const unsigned type = bits.read(3);
        packet.type = bits.overrun() ? kNone
                      : type == 1    ? kIntra
                      : type == 2    ? kPredicted
                      : type == 3    ? kBidirectional
                                     : kNone;
    }
    return packet;
}

Mpeg2Sequence readMpeg2Sequence(const uint8_t* data, size_t size) {
    Mpeg2Sequence s;
    const std::vector<StartCode> codes = startCodes(data, size);
    for (size_t i = 0; i < codes.size(); ++i) {
        // Only the first readable sequence header is taken; once valid is set, later ones are
        // skipped.
        if (codes[i].code == kMpeg2Sequence && !s.valid) {
            auto [bytes, length] = payload(data, size, codes, i);
            BitReader bits(bytes, length);
            s.width = static_cast<int>(bits.read(12));
            s.height = static_cast<int>(bits.read(12));
            s.aspect = static_cast<int>(bits.read(4));
            s.frameRateCode = static_cast<int>(bits.read(4));
            s.valid = !bits.overrun();
        } else if (codes[i].code == kMpeg2Extension && s.valid && !s.extension) {
            auto [bytes, length] = payload(data, size, codes, i);
            BitReader bits(bytes, length);
            // The first 4 bits are the extension's id; only id 1, the sequence extension, is read.
            if (bits.read(4) != 1) continue;  // not the sequence extension
            bits.read(8);                     // profile and level
            s.progressive = bits.read(1);
            s.chromaFormat = static_cast<int>(bits.read(2));
            // The 2-bit extensions sit above the header's 12 bits: a header width of 0 with
            // extension 1 gives 4096.
            s.width |= static_cast<int>(bits.read(2)) << 12;
            s.height |= static_cast<int>(bits.read(2)) << 12;
            bits.read(12 + 1 + 8);  // bit rate extension, marker, buffer size extension
            s.lowDelay = bits.read(1);
            s.frameRateExtN = static_cast<int>(bits.read(2));
            s.frameRateExtD = static_cast<int>(bits.read(5));
            s.extension = !bits.overrun();
        } else if (codes[i].code == kMpeg2Gop || codes[i].code == kMpeg2Picture) {
            // Once a sequence header has been read, a GOP header or picture ends its headers, so
            // extensions further on are ignored.
            if (s.valid) break;
        }
    }
    return s;
}

std::string mpeg2Difference(const Mpeg2Sequence& a, const Mpeg2Sequence& b) {
    // The checks run in this order and only the first difference found is reported. A header with
    // an extension against one without is reported as MPEG-1 against MPEG-2.
    if (!a.valid || !b.valid) return "its MPEG-2 sequence header cannot be read";
    if (a.extension != b.extension) return "it is MPEG-1 video, not MPEG-2";
    if (a.width != b.width || a.height != b.height) return "its sequence header's size differs from the encoder's";
    if (a.aspect != b.aspect) return "its sequence header's aspect ratio differs from the encoder's";
    if (a.frameRateCode != b.frameRateCode || a.frameRateExtN != b.frameRateExtN || a.frameRateExtD != b.frameRateExtD)
        return "its sequence header's frame rate code differs from the encoder's";
    if (a.chromaFormat != b.chromaFormat) return "its chroma format differs from the encoder's";
    if (a.progressive != b.progressive) return "its sequence is not progressive";
    if (a.lowDelay != b.lowDelay) return "its low-delay flag differs from the other copied clip's";
    return {};
}

Bytes mpeg2SequenceHeaders(const uint8_t* data, size_t size) {
    const std::vector<StartCode> codes = startCodes(data, size);
    for (size_t i = 0; i < codes.size(); ++i) {
        // Takes the first sequence header and what follows it up to the next GOP header, picture,
        // sequence header or the end of the data. With no sequence header the result is empty.
        if (codes[i].code != kMpeg2Sequence) continue;
        size_t end = size;
        for (size_t j = i + 1; j < codes.size(); ++j)
            if (codes[j].code == kMpeg2Gop || codes[j].code == kMpeg2Picture || codes[j].code == kMpeg2Sequence) {
                end = codes[j].at;
                break;
            }
        return Bytes(data + codes[i].at, data + end);
    }
    return {};
}

Mpeg4Packet readMpeg4Packet(const uint8_t* data, size_t size) {
    Mpeg4Packet packet;
    const std::vector<StartCode> codes = startCodes(data, size);
    for (size_t i = 0; i < codes.size(); ++i) {
        // Unlike MPEG-2's headers, a VOL start code anywhere in the packet sets volHeader.
        if (isMpeg4Vol(codes[i].code)) packet.volHeader = true;
        if (codes[i].code != kMpeg4Vop) continue;
        if (packet.vops++ > 0) continue;
        auto [bytes, length] = payload(data, size, codes, i);
        BitReader bits(bytes, length);
        // vop_coding_type is the first 2 bits: 0 intra, 1 predicted, 2 bidirectional, 3 sprite.
        const unsigned type = bits.read(2);
        packet.type = bits.overrun() ? kNone
                      : type == 0    ? kIntra
                      : type == 1    ? kPredicted
                      : type == 2    ? kBidirectional
                                     : kSprite;
    }
    return packet;
}

Bytes mpeg4Vol(const uint8_t* data, size_t size) {
    const std::vector<StartCode> codes = startCodes(data, size);
    for (size_t i = 0; i < codes.size(); ++i)
        if (isMpeg4Vol(codes[i].code)) {
            // The VOL runs from its start code to the next start code of any kind.
            const size_t end = i + 1 < codes.size() ? codes[i + 1].at : size;
            return Bytes(data + codes[i].at, data + end);
        }
    return {};
}

Bytes mpeg4Headers(const uint8_t* data, size_t size) {
    const std::vector<StartCode> codes = startCodes(data, size);
    bool vol = false;
    // Keeps everything from the first start code up to the first GOV or VOP, but only if a VOL
    // came before it. With neither a GOV nor a VOP, the headers run to the end of the data.
    for (const StartCode& c : codes) {
        if (isMpeg4Vol(c.code)) vol = true;
        if (c.code == kMpeg4Gov || c.code == kMpeg4Vop)
            return vol && !codes.empty() ? Bytes(data + codes.front().at, data + c.at) : Bytes{};
    }
    return vol ? Bytes(data + codes.front().at, data + size) : Bytes{};
}

Mpeg4Tools readMpeg4Tools(const Bytes& vol) {
    Mpeg4Tools tools;
    // Fewer than 5 bytes leaves no field after the 4-byte start code, so the result stays invalid.
    if (vol.size() < 5) return tools;
    BitReader bits(vol.data() + 4, vol.size() - 4);
    bits.read(1 + 8);  // random access, object type
    int verid = 1;
    // An object layer identifier brings a 4-bit version and a 3-bit priority; the version sets
    // later field widths.
    if (bits.read(1)) {
        verid = static_cast<int>(bits.read(4));
        bits.read(3);
    }
    // Aspect code 15 is followed by an 8-bit width and an 8-bit height.
    if (bits.read(4) == 15) bits.read(16);  // extended pixel aspect
    tools.lowDelay = false;                 // B-VOPs may come unless the VOL rules them out
    // Control parameters hold chroma format (2 bits), low_delay and a VBV flag; a set VBV flag
    // adds 79 bits, skipped in one read.
    if (bits.read(1)) {
        bits.read(2);
        tools.lowDelay = bits.read(1);
        if (bits.read(1)) bits.read(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
    }
    const unsigned shape = bits.read(2);
    if (shape == 3 && verid != 1) bits.read(4);
    bits.read(1);
    const unsigned resolution = bits.read(16);
    bits.read(1);
    // A fixed VOP rate adds an increment of the fewest bits, at least 1, with 2^bits reaching the
    // resolution. A resolution of 30 gives 5 bits, since 16 < 30 <= 32.
    if (bits.read(1)) {
        int increment = 1;
        while ((1u << increment) < resolution) ++increment;
        bits.read(increment);
    }
    tools.notRectangular = shape != 0;
    // Only a rectangular layer reads size, interlacing, sprite and quantiser fields; other shapes
    // leave those at their defaults.
    if (shape == 0) {
        bits.read(1 + 13 + 1 + 13 + 1);
        tools.interlaced = bits.read(1);
        bits.read(1);  // OBMC disabled
        // sprite_enable is 1 bit in version 1 and 2 bits in later versions.
        tools.sprite = static_cast<int>(bits.read(verid == 1 ? 1 : 2));
        // With sprites on, the sprite fields would come next, so quarterPel is left unread.
        if (tools.sprite == 0) {
            if (bits.read(1)) bits.read(4 + 4);  // not 8 bits: quantiser precision, bits per pixel
            if (bits.read(1)) {                  // MPEG quantisation, maybe with its own matrices
                for (int matrix = 0; matrix < 2; ++matrix)
                    if (bits.read(1))
                        for (int k = 0; k < 64 && bits.read(8) != 0 && !bits.overrun(); ++k) {}
            }
            if (verid != 1) tools.quarterPel = bits.read(1);
        }
    }
    // Any read past the VOL's end makes the whole result invalid, fields already set included.
    tools.valid = !bits.overrun();
    return tools;
}

}  // namespace engine::mpeg

// Reading the few parts of MPEG-2 video and MPEG-4 Part 2 that joining
// compressed pictures needs: start codes, picture types and order, and the
// sequence and VOL headers that copied and encoded pictures must share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::mpeg {

using Bytes = std::vector<uint8_t>;

// The byte after each 00 00 01 prefix, and where the prefix starts.
struct StartCode {
    size_t at = 0;
    uint8_t code = 0;
};
std::vector<StartCode> startCodes(const uint8_t* data, size_t size);

enum PictureType : int { kNone = 0, kIntra = 1, kPredicted = 2, kBidirectional = 3, kSprite = 4 };

// One MPEG-2 packet: its picture and the headers in front of it.
struct Mpeg2Packet {
    int pictures = 0;           // picture start codes in the packet
    int type = kNone;           // of the first picture
    int temporalReference = 0;  // its place in showing order since the last GOP header
    bool sequenceHeader = false;
    bool gopHeader = false;
};
Mpeg2Packet readMpeg2Packet(const uint8_t* data, size_t size);

// The fields of a sequence header and its extension that decide how the
// pictures after it decode; two streams whose fields are equal can follow
// each other without the decoder starting over.
struct Mpeg2Sequence {
    bool valid = false;
    int width = 0, height = 0;
    int aspect = 0, frameRateCode = 0;
    bool extension = false;  // MPEG-2 rather than MPEG-1
    int chromaFormat = 0;
    bool progressive = false, lowDelay = false;
    int frameRateExtN = 0, frameRateExtD = 0;
};
// From the first sequence header in `data`; valid false when there is none.
Mpeg2Sequence readMpeg2Sequence(const uint8_t* data, size_t size);
// Why pictures under `b` cannot follow pictures under `a`, or empty.
std::string mpeg2Difference(const Mpeg2Sequence& a, const Mpeg2Sequence& b);

// The headers of the first sequence in `data`: its sequence header and the
// extensions and user data after it, up to the GOP header or picture.
Bytes mpeg2SequenceHeaders(const uint8_t* data, size_t size);

// One MPEG-4 Part 2 packet.
struct Mpeg4Packet {
    int vops = 0;      // VOP start codes in the packet
    int type = kNone;  // of the first VOP
    bool volHeader = false;
};
Mpeg4Packet readMpeg4Packet(const uint8_t* data, size_t size);

// The bytes of the first video object layer header (its start code on),
// empty when there is none.
Bytes mpeg4Vol(const uint8_t* data, size_t size);
// The visual object sequence, object and layer headers in front of the
// first VOP or GOV, to put before a picture that lacks them.
Bytes mpeg4Headers(const uint8_t* data, size_t size);

// The coding tools a VOL turns on that our encoder never uses.
struct Mpeg4Tools {
    bool valid = false;
    bool lowDelay = true;  // no B-VOPs
    bool interlaced = false;
    int sprite = 0;  // static sprite or global motion compensation
    bool notRectangular = false;
    bool quarterPel = false;
};
Mpeg4Tools readMpeg4Tools(const Bytes& vol);

}  // namespace engine::mpeg

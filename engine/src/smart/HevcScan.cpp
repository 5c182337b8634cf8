/*
 * Scans an HEVC clip's video stream to learn whether and where it can be copied. Parameter sets
 * from the hvcC record and from inside packets are gathered by kind and id. Each packet is given a
 * picture place and marked IRAP or leading by its first slice. Cut points come from those marks.
 * Only the first reason a stream cannot be copied is kept, in streamProblem.
 */
#include "smart/HevcScan.h"

#include "smart/PacketScan.h"

#include "common/FfmpegRaii.h"

#include "engine/EngineError.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace engine {

namespace {

// Adds an in-band or stored parameter set; the reason it cannot be, or empty.
std::string keepSet(const hevc::NalUnit& unit, std::vector<hevc::NalUnit>& sets) {
    // A set whose id cannot be read is refused; a repeated id is accepted only with identical
    // bytes, and is not stored twice.
    const int id = hevc::parameterSetId(unit);
    if (id < 0) return "one of its HEVC parameter sets cannot be read";
    for (const hevc::NalUnit& known : sets)
        if (hevc::parameterSetId(known) == id)
            return known.bytes == unit.bytes ? std::string() : "its HEVC parameter sets change inside the stream";
    sets.push_back(unit);
    return {};
}

// What the encoded stretches cannot match: they are libx265's Main or
// Main 10, 4:2:0, one bit depth for all planes.
std::string spsProblem(const hevc::NalUnit& unit) {
    const hevc::SpsInfo s = hevc::readSps(unit);
    if (!s.valid) return "one of its HEVC SPS cannot be read";
    // Besides profile idc 1 or 2, a stream is accepted when its compatibility word has either bit
    // of 0x60000000 set.
    const bool main = s.profile == 1 || s.profile == 2 || (s.compatibility & 0x60000000u);
    if (s.profileSpace != 0 || !main)
        return "its HEVC profile (general_profile_idc " + std::to_string(s.profile) + ") is not Main or Main 10";
    if (s.chromaFormat != 1) return "its chroma format is not 4:2:0";
    if (s.bitDepthLuma != s.bitDepthChroma || (s.bitDepthLuma != 8 && s.bitDepthLuma != 10))
        return "its bit depth (" + std::to_string(s.bitDepthLuma) + "/" + std::to_string(s.bitDepthChroma) +
               ") is not 8 or 10 bits for every plane";
    return {};
}

}  // namespace

// An IRAP packet is a cut point when every earlier packet shows an earlier picture, the leading
// packets straight after it do too, and every packet after those shows a later one; laterMin[i] is
// the smallest picture from packet i on.
std::vector<int64_t> findHevcCutPoints(const std::vector<ScannedPacket>& packets) {
    const size_t n = packets.size();
    std::vector<int64_t> laterMin(n + 1, INT64_MAX);
    for (size_t i = n; i-- > 0;) laterMin[i] = std::min(laterMin[i + 1], packets[i].picture);
    std::vector<int64_t> cuts;
    int64_t earlierMax = -1;
    for (size_t i = 0; i < n; ++i) {
        const ScannedPacket& p = packets[i];
        // For example, in decode order 4 (IRAP), 2 and 3 (leading), then 5: the earlier maximum is
        // below 4, both leading pictures are below 4, and laterMin is 5, so 4 is a cut point.
        if (p.idr && earlierMax < p.picture) {
            size_t after = i + 1;
            bool leadingBefore = true;
            for (; after < n && packets[after].leading; ++after)
                if (packets[after].picture >= p.picture) leadingBefore = false;
            if (leadingBefore && laterMin[after] > p.picture) cuts.push_back(p.picture);
        }
        earlierMax = std::max(earlierMax, p.picture);
    }
    return cuts;
}

void scanHevcPackets(const VideoClip& clip, AVFormatContext* input, SourceScan& scan, const AbortFlag* abort) {
    StreamFacts& f = scan.facts;
    auto problem = [&f](const std::string& text) {
        if (f.streamProblem.empty()) f.streamProblem = text;
    };
    const AVStream* stream = input->streams[scan.stream];
    const AVCodecParameters* par = stream->codecpar;
    hevc::HvcConfig stored;
    // Without a readable hvcC record the stream is marked uncopyable, but its packets are still
    // scanned.
    if (!hevc::parseHvcC(par->extradata, par->extradata_size, stored)) {
        problem("its HEVC parameter sets are not stored in an hvcC record");
    } else {
        scan.hevcSets.lengthSize = stored.lengthSize;
        for (const auto& u : stored.sets.vps) problem(keepSet(u, scan.hevcSets.sets.vps));
        for (const auto& u : stored.sets.sps) problem(keepSet(u, scan.hevcSets.sets.sps));
        for (const auto& u : stored.sets.pps) problem(keepSet(u, scan.hevcSets.sets.pps));
    }
    const int lengthSize = scan.hevcSets.lengthSize;

    PacketPlaces places(stream, av_q2d(AVRational{f.rateNum, f.rateDen}));
    bool otherKeyframes = false;
    std::vector<hevc::NalUnit> units;
    readStreamPackets(clip, input, scan.stream, abort, [&](AVPacket* packet) {
        const int64_t picture = places.place(scan, packet, false);
        ScannedPacket scanned{picture, packet->dts, false, packet->size};
        if (!hevc::splitLengthPrefixed(packet->data, packet->size, lengthSize, units)) {
            problem("a packet of it cannot be read as HEVC");
        } else {
            int slices = 0;
            for (const hevc::NalUnit& u : units) {
                // Only a packet's first slice decides whether it is IRAP or leading; the later
                // units only add parameter sets or problems.
                if (hevc::isSlice(u.type) && slices++ == 0) {
                    scanned.idr = hevc::isIrap(u.type);
                    scanned.leading = hevc::isLeading(u.type);
                }
                if (u.type == hevc::kVps) problem(keepSet(u, scan.hevcSets.sets.vps));
                if (u.type == hevc::kSps) problem(keepSet(u, scan.hevcSets.sets.sps));
                if (u.type == hevc::kPps) problem(keepSet(u, scan.hevcSets.sets.pps));
                if (u.type == hevc::kEndOfSequence) problem("its stream ends a coded sequence inside it");
            }
            if (slices == 0) problem("a packet of it holds no picture");
        }
        // A container keyframe that does not start with an IRAP slice is noted for the open-GOP
        // test below.
        if ((packet->flags & AV_PKT_FLAG_KEY) && !scanned.idr) otherKeyframes = true;
        scan.packets.push_back(scanned);
    });
    // The SPS checks run after every packet, so in-band sets are checked too.
    if (scan.hevcSets.sets.sps.empty()) problem("it has no HEVC SPS");
    for (const hevc::NalUnit& u : scan.hevcSets.sets.sps) problem(spsProblem(u));

    countPictures(scan, places.evenlySpaced());
    scan.cutPoints = findHevcCutPoints(scan.packets);
    scan.copyEnds = findCopyEnds(scan.packets, scan.cutPoints);
    if (scan.cutPoints.empty()) problem("it has no IRAP picture to cut at");
    size_t keyframes = 0;
    for (const ScannedPacket& p : scan.packets) keyframes += p.idr ? 1 : 0;
    // Open GOPs: a single cut point while the stream has more IRAP packets or other keyframes,
    // e.g. two IRAPs where only the first can be cut at.
    scan.openGops = scan.cutPoints.size() == 1 && (keyframes > 1 || otherKeyframes);
}

}  // namespace engine

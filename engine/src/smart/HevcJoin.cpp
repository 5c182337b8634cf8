/*
 * Decides when a save joins HEVC clips as HEVC and prepares what that needs. The profile switches
 * to libx265 only when every video clip is an HEVC file and the container may carry HEVC.
 * prepareHevcJoin plans once, merges the copied clips' parameter sets in order, refuses clashing
 * clips and replans, then picks profile, level, loop-filter options and free ids for the encoded
 * stretches. hevcCopiedPacket rewrites copied packets on their way into the movie.
 */
#include "smart/HevcJoin.h"

#include "bitstream/ParameterSetMerge.h"
#include "input/LocalInput.h"
#include "smart/SeamError.h"
#include "smart/SmartSave.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Stills and files that cannot be opened count as not HEVC, so a single one of them keeps the
// whole movie on H.264.
bool isHevcFile(const VideoClip& clip) {
    if (clip.isStill) return false;
    try {
        InputContextPtr input = openLocalInput(clip.path, nullptr, StreamInfo::HeadersOnly);
        const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        return stream >= 0 && input->streams[stream]->codecpar->codec_id == AV_CODEC_ID_HEVC;
    } catch (const std::exception&) {
        return false;
    }
}

bool mergeKind(const std::vector<hevc::NalUnit>& from, std::vector<hevc::NalUnit>& into) {
    return mergeParameterSets(from, into, [](const hevc::NalUnit& u) { return hevc::parameterSetId(u); });
}

bool idTaken(const std::vector<hevc::NalUnit>& sets, int id) {
    return std::any_of(sets.begin(), sets.end(),
                       [id](const hevc::NalUnit& u) { return hevc::parameterSetId(u) == id; });
}

}  // namespace

OutputProfile smartOutputProfile(const Timeline& timeline, OutputProfile profile) {
    const bool container =
        profile.muxer == "mp4" || profile.muxer == "matroska" || (profile.muxer == "mov" && timeline.output.hevcInMov);
    if (profile.videoEncoder != "libx264" || !container) return profile;
    const auto& clips = timeline.videoClips();
    // An empty timeline has nothing to copy, so it stays as it is.
    if (clips.empty() || !std::all_of(clips.begin(), clips.end(), isHevcFile)) return profile;
    profile.videoEncoder = "libx265";
    return profile;
}

bool hevcOutputFormat(const std::string& pixelFormat) {
    return pixelFormat == "yuv420p" || pixelFormat == "yuv420p10le";
}

bool mergeHevcSets(const hevc::ParameterSets& from, hevc::ParameterSets& into) {
    return mergeKind(from.vps, into.vps) && mergeKind(from.sps, into.sps) && mergeKind(from.pps, into.pps);
}

void prepareHevcJoin(SmartSetup& setup, PlanInput& in) {
    // The copied pictures keep their parameter sets; two clips may share an
    // id only for the same set. Only clips that would copy anything count.
    const SmartPlan first = makeSmartPlan(in);
    hevc::ParameterSets shared;
    // Merging into a trial copy leaves shared unchanged when a clip is refused, so later clips are
    // checked only against accepted ones; e.g. clips 0 and 2 both using PPS id 0 with different
    // bytes refuse clip 2.
    for (size_t k = 0; k < in.clips.size(); ++k) {
        if (!first.clips[k].copied) continue;
        hevc::ParameterSets trial = shared;
        if (!mergeHevcSets(setup.scans[k].hevcSets.sets, trial))
            in.clips[k].refusal = "its HEVC parameter sets clash with an earlier clip's";
        else shared = std::move(trial);
    }
    setup.plan = makeSmartPlan(in);

    // The stretches: the copied clips' profile and highest level, ids none of theirs use.
    int profile = 1, level = 0;
    for (size_t k = 0; k < in.clips.size(); ++k) {
        if (!setup.plan.clips[k].copied) continue;
        for (const hevc::NalUnit& u : setup.scans[k].hevcSets.sets.sps) {
            const hevc::SpsInfo sps = hevc::readSps(u);
            // Main 10 is chosen as soon as any copied SPS has luma deeper than 8 bits; the level
            // is the highest seen.
            profile = std::max(profile, sps.bitDepthLuma > 8 ? 2 : 1);
            level = std::max(level, sps.level);
            // Where the stretches meet copied pictures, a decoder finishing the one
            // under the other's SPS goes wrong if their loop filters differ.
            if (setup.x265Tools.empty() && sps.minCodingBlock > 0)
                setup.x265Tools = "sao=" + std::string(sps.sampleAdaptiveOffset ? "1" : "0") +
                                  ":ctu=" + std::to_string(sps.codingTreeBlock) +
                                  ":min-cu-size=" + std::to_string(sps.minCodingBlock);
        }
    }
    setup.encoderProfile = profile == 2 ? "main10" : "main";
    setup.encoderLevel = level;
    // The PPS id search starts at 15 and counts up while the id is one hevc::renumberableId
    // accepts and a copied clip's PPS already uses it.
    setup.parameterSetId = 15;
    while (hevc::renumberableId(setup.parameterSetId) && idTaken(shared.pps, setup.parameterSetId))
        ++setup.parameterSetId;
    setup.vpsId = 0;
    while (setup.vpsId < 16 && idTaken(shared.vps, setup.vpsId)) ++setup.vpsId;
    // SPS id 15 taken, no VPS id below 16 free, or a PPS id outside the renumberable range: each
    // of these refuses every clip not yet refused, and the plan is made again.
    if (idTaken(shared.sps, 15) || !hevc::renumberableId(setup.parameterSetId) || setup.vpsId > 15) {
        for (PlanClip& c : in.clips)
            if (c.refusal.empty()) c.refusal = "its parameter set ids leave none free for the encoded stretches";
        setup.plan = makeSmartPlan(in);
    }
}

PacketPtr hevcCopiedPacket(const AVPacket* packet, int lengthSize, bool firstOfRun) {
    // With 4-byte lengths, only the first packet of a run that holds a CRA needs rewriting; every
    // other packet returns null and goes in as it is.
    if (lengthSize == 4 && !firstOfRun) return nullptr;
    std::vector<hevc::NalUnit> units;
    if (!hevc::splitLengthPrefixed(packet->data, packet->size, lengthSize, units))
        throw SeamError("a copied packet's NAL lengths do not add up");
    const bool cra =
        std::any_of(units.begin(), units.end(), [](const hevc::NalUnit& u) { return u.type == hevc::kCra; });
    if (lengthSize == 4 && !cra) return nullptr;
    // A BLA tells a decoder that leading pictures referring to frames before the cut are to be
    // dropped.
    if (firstOfRun) hevc::craToBla(units);
    const hevc::Bytes framed = h264::joinLengthPrefixed(units);
    PacketPtr made = makePacket();
    if (!made || av_new_packet(made.get(), static_cast<int>(framed.size())) < 0) throw EngineError("Out of memory");
    std::memcpy(made->data, framed.data(), framed.size());
    made->flags = packet->flags;
    return made;
}

}  // namespace engine

// splicora-join says which path each clip's pictures took, and --reencode
// forces the full render.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

using fixtures::shellQuote;

// Makes a 3 s, 160x120, 25 fps H.264 clip with AAC sound, and its result is passed on as a clip
// path. The hue text is appended to the testsrc2 filter, either empty or ",hue=h=90", so two clips
// made here differ in their pictures and therefore in their packets. With -g 25 and -sc_threshold
// 0 a keyframe falls every 25 pictures and nowhere else.
std::string qualifying(const std::string& name, const std::string& hue) {
    return fixtures::make(name, "-f lavfi -i testsrc2=s=160x120:r=25:d=3" + hue +
                                    " -f lavfi -i sine=f=440:r=48000:d=3 -c:v libx264 -preset veryfast "
                                    "-g 25 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -shortest");
}

// Quotes the program and each argument separately, so paths holding spaces reach it whole. It
// folds stderr into stdout, so the returned text holds the per-clip reports whichever stream they
// are written to. The exit status goes back through status.
std::string join(const std::vector<std::string>& args, int* status) {
    std::string command = shellQuote(SPLICORA_JOIN_PROGRAM);
    for (const auto& a : args) command += " " + shellQuote(a);
    std::string out;
    *status = fixtures::run(command + " 2>&1", &out);
    return out;
}

// Returns the md5 of every video packet's payload, one CSV line each, gathered into a set. Equal
// packets collapse into one entry, so the counts below are of distinct contents; an empty ffprobe
// answer gives an empty set.
std::set<std::string> packetHashes(const std::string& path) {
    std::string out;
    fixtures::run(
        "ffprobe -v error -select_streams v -show_packets -show_data_hash md5 "
        "-show_entries packet=data_hash -of csv=p=0 " +
            shellQuote(path),
        &out);
    std::set<std::string> hashes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) hashes.insert(line);
    return hashes;
}

// Counts the hashes of a that b also holds; the result is 0 when either set is empty.
int shared(const std::set<std::string>& a, const std::set<std::string>& b) {
    int n = 0;
    for (const auto& h : a) n += b.count(h) ? 1 : 0;
    return n;
}

// The report and the bytes are both checked. The smart run must call both clips copied and share
// over 50 packet hashes with the sources. The --reencode run must name the request as the reason
// and share none.
TEST(SmartJoin, SaysWhichPathEachClipTookAndReencodeForcesTheFullOne) {
    const std::string a = qualifying("join_a.mp4", ""), b = qualifying("join_b.mp4", ",hue=h=90");
    const std::string smart = fixtures::tempDir() + "/join_smart.mp4", full = fixtures::tempDir() + "/join_full.mp4";
    // Both runs start from these arguments and differ only in the output and --reencode, so any
    // change in the packets comes from that flag alone.
    const std::vector<std::string> common = {"--video1", a,          "--video2", b,        "--transition",
                                             "fade",     "--tstart", "-1",       "--tend", "1"};
    int status = -1;
    std::vector<std::string> args = common;
    args.insert(args.end(), {"-o", smart});
    std::string out = join(args, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("first video: copied"), std::string::npos) << out;
    EXPECT_NE(out.find("second video: copied"), std::string::npos) << out;

    // Resets from common so that the first run's "-o smart" does not linger ahead of the second
    // run's output.
    args = common;
    args.insert(args.end(), {"--reencode", "-o", full});
    out = join(args, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("first video: re-encoded: re-encoding was asked for"), std::string::npos) << out;
    EXPECT_NE(out.find("second video: re-encoded: re-encoding was asked for"), std::string::npos) << out;

    // Judged by the packets themselves, not by what the program says.
    std::set<std::string> sources = packetHashes(a);
    // The union of both sources is used, since pictures copied from either clip count. Two 3 s
    // clips at 25 fps give 150 source packets, so the bar of 50 leaves room for packets that are
    // not copied.
    for (const auto& h : packetHashes(b)) sources.insert(h);
    EXPECT_GT(shared(packetHashes(smart), sources), 50);
    // A full render writes new packets, and not one of them may equal a source packet byte for
    // byte.
    EXPECT_EQ(shared(packetHashes(full), sources), 0);
}

// The output takes its 160x120 size from the first clip, as the expected reason shows, so a
// 320x240 second clip cannot be copied. The reason must name both sizes while the first clip is
// still copied.
TEST(SmartJoin, NamesWhyAClipIsReencoded) {
    const std::string a = qualifying("join_a.mp4", "");
    const std::string wide = fixtures::make("join_wide.mp4",
                                            "-f lavfi -i testsrc2=s=320x240:r=25:d=3 -c:v libx264 "
                                            "-g 25 -pix_fmt yuv420p");
    int status = -1;
    const std::string out =
        join({"--video1", a, "--video2", wide, "-o", fixtures::tempDir() + "/join_wide_out.mov"}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("first video: copied"), std::string::npos) << out;
    EXPECT_NE(out.find("second video: re-encoded: its size 320x240 is not the output's 160x120"), std::string::npos)
        << out;
}

// HEVC clips into a .mov stay HEVC only when asked: a .mov is H.264 for
// players that take nothing else.
TEST(SmartJoin, HevcMovAsksForHevcInAMov) {
    // Makes a 3 s, 160x120, 25 fps HEVC clip without sound. Its x265 keyint=25 and open-gop=0 give
    // closed groups of 25 pictures.
    auto hevc = [](const std::string& name, const std::string& hue) {
        return fixtures::make(name, "-f lavfi -i testsrc2=s=160x120:r=25:d=3" + hue +
                                        " -c:v libx265 -preset ultrafast -pix_fmt yuv420p "
                                        "-x265-params log-level=error:keyint=25:open-gop=0");
    };
    const std::string a = hevc("join_hevc_a.mp4", ""), b = hevc("join_hevc_b.mp4", ",hue=h=90");
    // Each pass writes its own .mov, so the two results never overwrite each other.
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "--hevc-mov" : "plain");
        const std::string movie = fixtures::tempDir() + (asked ? "/join_hevc_asked.mov" : "/join_hevc_plain.mov");
        std::vector<std::string> args = {"--video1", a, "--video2", b, "-o", movie};
        if (asked) args.push_back("--hevc-mov");
        int status = -1;
        const std::string out = join(args, &status);
        EXPECT_EQ(status, 0) << out;
        // The flag and the report must agree: the first clip counts as copied exactly when
        // --hevc-mov was given.
        EXPECT_EQ(out.find("first video: copied") != std::string::npos, asked) << out;
        std::string stream;
        // Asks only for the first video stream's codec name and tag; with csv=p=0 the answer is a
        // single line such as "h264,avc1" followed by a newline.
        fixtures::run(
            "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,codec_tag_string "
            "-of csv=p=0 " +
                shellQuote(movie),
            &stream);
        EXPECT_EQ(stream, asked ? "hevc,hvc1\n" : "h264,avc1\n");
        // Copied HEVC keeps the source packets, while the H.264 render of the plain pass can share
        // none of them with the HEVC source.
        EXPECT_EQ(shared(packetHashes(movie), packetHashes(a)) > 0, asked);
    }
}

// A clip at an NTSC rate is the output's rate by default, exactly: its
// pictures are copied, and the movie keeps the clip's own rate.
TEST(SmartJoin, ClipsAtFractionalRatesAreCopiedAtTheirOwnRate) {
    // Each rate is used for a 2 s clip with a keyframe every 12 pictures.
    for (const char* rate : {"24000/1001", "30000/1001", "45000/1499"}) {
        std::string name = std::string("rate_") + rate;
        // Turns the slash into an underscore so the rate can stand in a file name, for example
        // "rate_24000_1001".
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string clip = fixtures::make(name + ".mp4", std::string("-f lavfi -i testsrc2=s=160x120:r=") + rate +
                                                                   ":d=2 -c:v libx264 -preset veryfast "
                                                                   "-g 12 -sc_threshold 0 -pix_fmt yuv420p");
        const std::string out = fixtures::tempDir() + "/" + name + "_out.mp4";
        int status = -1;
        // The same clip is given as both inputs, so nothing about size or rate differs between the
        // two inputs.
        const std::string said = join({"--video1", clip, "--video2", clip, "-o", out}, &status);
        EXPECT_EQ(status, 0) << said;
        EXPECT_NE(said.find("first video: copied"), std::string::npos) << rate << ": " << said;
        // The rate must come back as the exact fraction, for example "30000/1001", and not as a
        // rounded decimal.
        EXPECT_EQ(fixtures::probe(out)["stream.0.r_frame_rate"], rate);
        // At 24000/1001 a 2 s clip holds about 48 packets. The output repeats the same clip and
        // the set drops the duplicates, so more than 30 shared hashes means most of the clip was
        // copied.
        EXPECT_GT(shared(packetHashes(out), packetHashes(clip)), 30) << rate;
    }
}

// Two rates that differ never read the same in the reason.
TEST(SmartJoin, ARateReasonShowsTwoDifferentRates) {
    // 45000/1499 is 30.0200133... and prints as 30.02, while --fps 30.02 becomes 1501/50, which is
    // exactly 30.02. Both decimals look alike, so the reason must add the fractions to show the
    // rates differ.
    const std::string clip = fixtures::make("odd_rate.mp4",
                                            "-f lavfi -i testsrc2=s=160x120:r=45000/1499:d=2 "
                                            "-c:v libx264 -preset veryfast -g 12 -pix_fmt yuv420p");
    int status = -1;
    // There is no --video2 here, so the reason comes from the first clip against the asked-for
    // rate.
    const std::string said =
        join({"--video1", clip, "--fps", "30.02", "-o", fixtures::tempDir() + "/odd_rate_out.mp4"}, &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("its frame rate 30.02 (45000/1499) is not the output's 30.02 (1501/50)"), std::string::npos)
        << said;
}

}  // namespace

/*
 * Checks the joiner's command-line parsing without running anything. parseCommandLine turns an
 * argument list into a ParsedCommand: its command field picks join, probe, listing or help, and
 * its join field holds each clip's optional values plus the output settings. parseFrameRate,
 * parseSize and parseSeconds are also tested on their own, for the values they accept and the
 * UsageError they throw.
 */
#include "JoinOptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The list is taken by value so that braced initializer lists can be passed directly.
cli::ParsedCommand parse(std::vector<std::string> args) { return cli::parseCommandLine(args); }

TEST(JoinOptions, ReadsEveryValueInBothSpellings) {
    // The arguments mix "--opt value" with "--opt=value". "+7" reads as 7, the size may use a
    // capital X, and "-1.5" after --tstart is taken as its value rather than as an option.
    const auto parsed = parse({"--video1",      "a.mp4",      "--from1=2.5",
                               "--to1",         "+7",         "--audio1=song.m4a",
                               "--ato1",        "3",          "--video2=b.png",
                               "--transition",  "Wipe left",  "--tstart",
                               "-1.5",          "--tend=0.5", "--size",
                               "640X360",       "--fps",      "30000/1001",
                               "--resize=crop", "--hevc-mov", "-o",
                               "out.avi"});
    ASSERT_EQ(parsed.command, cli::Command::Join);
    const cli::JoinOptions& o = parsed.join;
    EXPECT_EQ(*o.clip[0].video, "a.mp4");
    EXPECT_EQ(*o.clip[0].from, 2.5);
    EXPECT_EQ(*o.clip[0].to, 7.0);
    EXPECT_EQ(*o.clip[0].audio, "song.m4a");
    // Options that are not given stay empty, and flags that are not given stay false.
    EXPECT_FALSE(o.clip[0].audioFrom);
    EXPECT_EQ(*o.clip[0].audioTo, 3.0);
    EXPECT_EQ(*o.clip[1].video, "b.png");
    EXPECT_FALSE(o.clip[1].from);
    EXPECT_EQ(*o.transition, "Wipe left");
    EXPECT_EQ(*o.transitionStart, -1.5);
    EXPECT_EQ(*o.transitionEnd, 0.5);
    EXPECT_EQ(*o.width, 640);
    EXPECT_EQ(*o.height, 360);
    EXPECT_EQ(*o.frameRate, engine::FrameRate(30000, 1001));
    EXPECT_EQ(o.resize, "crop");
    EXPECT_EQ(o.output, "out.avi");
    EXPECT_TRUE(o.hevcInMov);
    EXPECT_FALSE(o.reencode);
}

TEST(JoinOptions, PicksTheCommand) {
    EXPECT_EQ(parse({"--list-transitions"}).command, cli::Command::ListTransitions);
    // The text after '=' is the whole value, including spaces.
    const auto probe = parse({"--probe=clip name.mp4"});
    EXPECT_EQ(probe.command, cli::Command::Probe);
    EXPECT_EQ(probe.probePath, "clip name.mp4");
    // Help wins over anything else on the line, even a broken merge.
    EXPECT_EQ(parse({"--video1", "a.mp4", "--help"}).command, cli::Command::Help);
}

// A rate is kept as the fraction it names; its usual decimals name the NTSC rates.
TEST(JoinOptions, FrameRatesAreExactFractions) {
    // Decimals close to an NTSC rate become the /1001 fraction (23.976 and 23.98 both give
    // 24000/1001). Other decimals stay exact and reduced: 30.02 = 3002/100 = 1501/50, 12.5 = 25/2,
    // and 50/2 reduces to 25/1.
    const std::vector<std::pair<const char*, engine::FrameRate>> cases = {{"25", {25, 1}},
                                                                          {"23.976", {24000, 1001}},
                                                                          {"23.98", {24000, 1001}},
                                                                          {"29.97", {30000, 1001}},
                                                                          {"59.94", {60000, 1001}},
                                                                          {"24000/1001", {24000, 1001}},
                                                                          {"45000/1499", {45000, 1499}},
                                                                          {"30.02", {1501, 50}},
                                                                          {"12.5", {25, 2}},
                                                                          {"50/2", {25, 1}}};
    for (const auto& [text, rate] : cases) {
        const engine::FrameRate parsed = cli::parseFrameRate(text);
        EXPECT_TRUE(parsed == rate) << text << " gave " << parsed.num << "/" << parsed.den;
    }
}

TEST(JoinOptions, RejectsValuesThatAreNotNumbersOrSizes) {
    // Rates are refused outside 1 to 120 (0.5, 121, 1000), with a zero or decimal denominator,
    // with a unit suffix, or when empty.
    for (const char* rate : {"0", "-25", "nan", "inf", "25fps", "30/0", "", "0.5", "121", "1000", "30000/1.001"})
        EXPECT_THROW(cli::parseFrameRate(rate), cli::UsageError) << rate;
    // Sizes are refused when a side is missing, zero or negative, with a third part, or when a
    // side is too large or too small (99999, 8194, 1).
    for (const char* size : {"640", "640x", "x480", "0x480", "640x-2", "640x480x2", "99999x10", "1x480", "8194x2"})
        EXPECT_THROW(cli::parseSize(size), cli::UsageError) << size;
    // Seconds are refused when they overflow (1e999), use a comma decimal, carry a unit, or are an
    // option name left where a value should be.
    for (const char* seconds : {"", "1e999", "nan", "2s", "1,5", "--to1"})
        EXPECT_THROW(cli::parseSeconds(seconds, "--from1"), cli::UsageError) << seconds;
}

}  // namespace

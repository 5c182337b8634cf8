// Media fixtures made at test time with the ffmpeg program, and independent
// checks of outputs with ffprobe. Nothing here links FFmpeg or Qt.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fixtures {

// A folder private to this test process, removed at exit.
const std::string& tempDir();

// Runs a shell command; returns its exit status and (optionally) its stdout.
int run(const std::string& command, std::string* output = nullptr);

// The whole contents of a file, or "" when it cannot be read.
std::string readFile(const std::string& path);

// The names in a folder, sorted; none when the folder is missing.
std::vector<std::string> folderEntries(const std::string& dir);

// tempDir()/name, emptied and made anew.
std::string freshFolder(const std::string& name);

// Runs `body` in a forked child and hands back what it returned, for what
// must not touch this process (rights given up, a file-size limit). The body
// may end the child with _exit(N); exitCode is then N, and -1 when the child
// did not exit normally.
struct ChildReport {
    std::string text;
    int exitCode = -1;
};
ChildReport runInChild(const std::function<std::string()>& body);

// Quotes a string for /bin/sh.
std::string shellQuote(const std::string& s);

// Makes tempDir()/name with `ffmpeg -y -v error <args> <file>` once per
// process and returns its path. Throws std::runtime_error when ffmpeg fails.
// Example: make("a.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -f lavfi "
//               "-i sine=f=440:d=2 -c:v libx264 -c:a aac -shortest")
std::string make(const std::string& name, const std::string& ffmpegArgs);

// Ready-made small clips shared by suites (each a few seconds, small size).
std::string videoWithSound(double seconds = 2.0, int width = 160, int height = 120,
                           const std::string& rate = "25");  // H.264 + AAC .mp4
std::string stillJpeg(int width = 160, int height = 120);
std::string stillPng(int width = 160, int height = 120);
std::string soundOnly(double seconds = 2.0);  // AAC in .m4a
std::string notMedia();                       // a text file named .mp4

// ffprobe facts about a file, or an empty map when ffprobe cannot read it.
// Keys are "stream.<index>.<field>" (codec_name, codec_type, width, height,
// r_frame_rate, sample_rate, channels, duration, nb_read_frames when counted)
// and "format.<field>" (format_name, duration).
std::map<std::string, std::string> probe(const std::string& path, bool countFrames = false);

// Decodes the picture at `seconds` as raw RGB24 at the file's size.
std::vector<unsigned char> frameRgb(const std::string& path, double seconds, int* width = nullptr,
                                    int* height = nullptr);

// Mean RGB of a rectangle of an RGB24 picture.
struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb meanColor(const std::vector<unsigned char>& rgb, int width, int x, int y, int w, int h);

}  // namespace fixtures

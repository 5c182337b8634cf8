// Movies decoded twice: by the ffmpeg program, and by a decoder that shares
// no code with FFmpeg's (OpenH264 through GStreamer for H.264, libmpeg2's
// mpeg2dec for MPEG-2), so a stream that only FFmpeg forgives shows.
#pragma once

#include <string>
#include <vector>

namespace seconddecoder {

struct Decoded {
    std::vector<std::string> pictures;  // md5 of each yuv420p picture, in showing order
    std::vector<double> times;          // seconds, from the first picture; empty when the decoder gives none
    std::string complaints;             // what the decoder said went wrong
};

// The ffmpeg program's decode of the first video stream, as `pixelFormat`.
Decoded byFfmpeg(const std::string& path, const std::string& pixelFormat = "yuv420p");

// libde265's dec265 on the HEVC stream of an .mp4 or .mkv: md5 of each
// picture as it writes them (yuv420p, or 16-bit samples for 10 bits), no times.
Decoded byDec265(const std::string& path, int width, int height, int bitDepth);

// The independent decoder's; `width` x `height` is the coded picture size.
// H.264 in .mp4/.mov/.mkv and MPEG-2 in .mpg only.
Decoded independently(const std::string& path, int width, int height);

// True when the container holds H.264 or MPEG-2, which have a second decoder here.
bool hasSecondDecoder(const std::string& path);

// Both decoders play the movie through without a word, to `pictures`
// pictures at the same times, and every picture the ffmpeg program decodes
// as one of the sources' (a copied one) that both decode alike in the
// source, the independent decoder decodes alike in the movie too. (OpenH264
// and FFmpeg differ on some of x264's pictures, and MPEG-2 leaves the
// decoders' rounding free, so only copied pictures are compared.) A gtest check.
void expectPlaysInBoth(const std::string& movie, size_t pictures, int width, int height,
                       const std::vector<std::string>& sources, bool comparePictures = true);

}  // namespace seconddecoder

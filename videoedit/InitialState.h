// The video edit control's initial state: the bytes a dialog template
// carries for the control, loaded once when the control is created.
//
// Layout (129 bytes, integers little-endian):
//   offset size  field
//        0    4  magic "SVEC"
//        4    1  version, 1
//        5    1  KeepAspectRatio: 0 FALSE, 1 TRUE
//        6    2  OutputWidth, pixels (uint16)
//        8    2  OutputHeight, pixels (uint16)
//       10    4  OutputFrameRate, frames/s (IEEE float32)
//       14    4  OutputFormat (int32): 8 the container's usual codecs, 10 QuickTime settings
//       18    2  OutputBitDepth (uint16), 24
//       20    2  AudioOptionA (int16)
//       22    2  AudioOptionB (int16)
//       24    2  AudioOptionC (int16): 1 stereo, 0 mono
//       26    4  AudioSampleRate, hertz (int32); 0 means 48000
//       30   99  reserved, zero
//
// Loading is forgiving: a state of the wrong size, a wrong magic or a newer
// version gives every default; a zero (or out-of-range) width, height, frame
// rate, format or bit depth gives that field's default. The defaults are
// those of a fresh control: KeepAspectRatio TRUE, 320 x 240 at 25 frames/s,
// format 8, 24 bits, audio options 0 0 1 at 48000 Hz.
#pragma once

#include <QByteArray>

namespace videoedit {

struct InitialState {
    bool keepAspectRatio = true;
    int outputWidth = 320;
    int outputHeight = 240;
    double outputFrameRate = 25.0;
    int outputFormat = 8;
    int outputBitDepth = 24;
    int audioOptionA = 0;
    int audioOptionB = 0;
    int audioOptionC = 1;
    int audioSampleRate = 0;
};

inline constexpr int kInitialStateVersion = 1;

InitialState parseInitialState(const QByteArray& bytes);
// Always 129 bytes; parseInitialState(encodeInitialState(s)) gives s back.
QByteArray encodeInitialState(const InitialState& state);

}  // namespace videoedit

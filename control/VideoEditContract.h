// The video edit control's automation contract: class id, DISPIDs and the
// size of the initial state that a dialog template carries for it. Shared by
// the program's side (CVideoEdit) and the control itself (videoedit/).
#pragma once

namespace contract {

inline constexpr const char* kVideoEditClassId = "{57D9AF4C-23BA-47EC-A40B-2DA79641B285}";
inline constexpr int kInitialStateSize = 129;  // bytes; the format is the control's own

// The output sizes the control can make, in pixels a side (its engine's
// range; the control checks that the two agree).
inline constexpr int kMinOutputSide = 2;
inline constexpr int kMaxOutputSide = 8192;

namespace dispid {
// Properties and methods of the control.
inline constexpr int Transitions = 10;        // get -> VT_DISPATCH (a fresh collection each time)
inline constexpr int OutputHeight = 11;       // put VT_I2
inline constexpr int OutputWidth = 12;        // put VT_I2
inline constexpr int OutputBitDepth = 13;     // put VT_I2
inline constexpr int OutputFormat = 15;       // put VT_I4
inline constexpr int OutputFrameRate = 16;    // put VT_R4
inline constexpr int KeepAspectRatio = 24;    // put VT_BOOL
inline constexpr int AudioOptionA = 26;       // put VT_I2
inline constexpr int AudioOptionB = 27;       // put VT_I2
inline constexpr int AudioOptionC = 28;       // put VT_I2
inline constexpr int AudioSampleRate = 29;    // put VT_I4
inline constexpr int SaveToFile = 30;         // (VT_BSTR path) -> VT_BOOL
inline constexpr int GetMediaDuration = 32;   // (VT_BSTR) -> VT_R8
inline constexpr int StartPreview = 34;       // () -> VT_BOOL
inline constexpr int AddAudioClip = 35;       // (VT_BSTR, VT_R8, VT_R8) -> VT_BOOL
inline constexpr int AddVideoClip = 36;       // (VT_BSTR, VT_R8, VT_R8, VT_I2) -> VT_BOOL
inline constexpr int AddTransition = 38;      // (VT_I2, VT_R8, VT_R8) -> VT_BOOL
inline constexpr int GetVideoHeight = 41;     // (VT_BSTR) -> VT_I2
inline constexpr int GetVideoWidth = 42;      // (VT_BSTR) -> VT_I2
inline constexpr int GetVideoFrameRate = 43;  // (VT_BSTR) -> VT_R8
inline constexpr int ClearTimeline = 44;      // ()
inline constexpr int StopPlayback = 45;       // ()
inline constexpr int PausePlayback = 48;      // ()
inline constexpr int ResumePlayback = 49;     // ()
inline constexpr int LastError = 60;          // get -> VT_BSTR; empty after a successful save
inline constexpr int SeekPreview = 61;        // (VT_R8 seconds) -> VT_BOOL; moves a playing or paused preview
inline constexpr int HasSound = 62;           // (VT_BSTR) -> VT_BOOL; the file holds sound that can be read
inline constexpr int HasPicture = 63;         // (VT_BSTR) -> VT_BOOL; the file holds a picture that can be read
inline constexpr int ShowPicture = 64;  // (VT_R8 seconds) -> VT_BOOL; shows the timeline's picture there while idle

// The transition collection.
inline constexpr int CollectionCount = 1;  // get -> VT_I2
inline constexpr int CollectionItem = 3;   // (VT_I2 index) -> VT_BSTR
}  // namespace dispid

namespace event {
inline constexpr int OnComplete = 1;         // ()
inline constexpr int OnProgress = 2;         // (VT_R8 done, VT_R8 total)
inline constexpr int OnPositionChanged = 4;  // (VT_R8 seconds)
}  // namespace event

}  // namespace contract

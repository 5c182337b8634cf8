// CVideoEdit: the program's side of the video edit control. One member per
// property and method of the control's contract; each makes a single
// automation call to the control hosted at the bound item (1005 on the
// compose page). A call while no control is hosted (not installed, could
// not start, or no window) throws fw::AutomationError with a clear text, as
// a call the control refuses does.
#pragma once

#include "control/TransitionCollection.h"
#include "framework/Controls.h"

#include <string>

namespace fw {
class Control;
}

class CVideoEdit : public fw::Wnd {
public:
    // Properties (put, except Transitions and LastError).
    CTransitionCollection GetTransitions();
    void SetOutputHeight(short pixels);
    void SetOutputWidth(short pixels);
    void SetOutputBitDepth(short bits);
    void SetOutputFormat(long format);
    void SetOutputFrameRate(float framesPerSecond);
    void SetKeepAspectRatio(bool keep);
    void SetAudioOptionA(short value);
    void SetAudioOptionB(short value);
    void SetAudioOptionC(short value);
    void SetAudioSampleRate(long hertz);
    // Empty after a successful save; otherwise why the last save failed.
    std::string LastError();

    // Methods.
    bool SaveToFile(const std::string& path);
    double GetMediaDuration(const std::string& path);
    bool StartPreview();
    bool AddAudioClip(const std::string& path, double start, double end);
    bool AddVideoClip(const std::string& path, double start, double end, short resizeMode);
    bool AddTransition(short index, double start, double end);
    short GetVideoHeight(const std::string& path);
    short GetVideoWidth(const std::string& path);
    double GetVideoFrameRate(const std::string& path);
    void ClearTimeline();
    void StopPlayback();
    void PausePlayback();
    void ResumePlayback();
    // Moves a playing or paused preview to `seconds` on the movie; FALSE
    // (LastError says why) when no preview runs or the time is outside it.
    bool SeekPreview(double seconds);
    // What a file holds: sound, a picture (a still or a video). A file that
    // is not media throws, as the other probes do.
    bool HasSound(const std::string& path);
    bool HasPicture(const std::string& path);
    // While nothing plays, shows the timeline's picture due at `seconds` in
    // the window (it arrives a moment later); FALSE (LastError says why) when
    // a preview or save runs or the timeline has no picture.
    bool ShowPicture(double seconds);

private:
    fw::Control& control();
    fw::Variant invoke(int dispid, fw::InvokeKind kind, const fw::VariantList& args = {});
    void put(int dispid, fw::Variant value);
};

// CComposePage: the one page of the main window. It holds the whole
// composition as plain fields bound to the controls of its template, owns
// the video edit control's client (m_videoEdit) and the progress dialog, and
// dispatches every button and every control event to a handler.
//
// Handler bodies live by concern: clip selection in ComposePageBrowse.cpp,
// the preview transport in ComposePageTransport.cpp, the transition picker
// in ComposePageTransition.cpp, the merge in ComposePageMerge.cpp.
#pragma once

#include "compose/ComposeGlobals.h"
#include "compose/ProgressDialog.h"
#include "control/VideoEdit.h"
#include "framework/Controls.h"
#include "framework/Dialog.h"

#include <QIcon>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSlider;

namespace clip_drop {
class DropTargets;
}

class CComposePage : public fw::PropertyPage {
public:
    CComposePage();
    ~CComposePage() override;

    void DoDataExchange(fw::DataExchange& dx) override;
    bool OnInitDialog() override;
    // Enter: in the "Current Time" box it moves the preview (OnSeek);
    // anywhere else it ends nothing, as on any property page.
    void OnOK() override;
    // Escape: in an edited "Current Time" box it gives the box back to the
    // preview's position; anywhere else it ends nothing.
    void OnCancel() override;

    // State "STOP", StopPlayback, then PAUSE and STOP disabled.
    void ResetTransport();
    // Writes "<product> V<version>" from the version store as the main window's title.
    void UpdateTitle();
    // Half-up rounding to `places` decimals of every probe result.
    static double RoundToPlaces(double value, int places);

    // Commands.
    void OnPlay();
    void OnBrowseFirstVideo();
    void OnPause();
    void OnStop();
    void OnAspectRatio();
    void OnFitToWindow();
    void OnBrowseSecondVideo();
    void OnBrowseFirstAudio();
    void OnBrowseSecondAudio();
    void OnAddTransition();
    // A click on a clip's link box; ticking it gives the sound the picture's times.
    void OnSoundLink();
    void OnStartMerge();

    // The page's four clip rows, each with a path box and a "..." button.
    enum class ClipSlot { FirstVideo, FirstAudio, SecondVideo, SecondAudio };
    // A file dropped on a row's path box or "...": what choosing it with that "..." does.
    void OnDropFile(ClipSlot slot, const std::string& path);
    // Two files dropped on the page: the first video, then the second, each as
    // if chosen with its "..."; the second is not taken when the first ends early.
    void OnDropTwoFiles(const std::string& first, const std::string& second);
    // Files given to the program (the command line, "Open with"): one is the
    // first video, two the first and the second, each as if chosen with its
    // "..."; more are refused with a message.
    void OnOpenFiles(const std::vector<std::string>& files);
    // Moves a playing or paused preview to the time typed into "Current Time".
    void OnSeek();
    // Space, outside the boxes: plays from "STOP", holds a running preview,
    // resumes a held one.
    void OnPlayPauseKey();
    // The position slider was moved to `milliseconds` by
    // the user (a drag, a click, a key): a playing or paused preview goes there.
    void OnPositionSlider(int milliseconds);
    // The slider along the preview picture: as long as the movie, in
    // milliseconds; it follows the position and seeks when moved.
    QSlider* positionSlider() const { return positionSlider_; }
    // The window menu's commands; the About entry runs the About box.
    void OnSysCommand(unsigned id);

    // Events of the video edit control.
    void OnPositionChanged(double seconds);
    void OnProgress(double done, double total);
    void OnComplete();

    // The shell's About box, run by the About command (set by the main window).
    void setAboutBox(std::function<void()> showAbout) { showAbout_ = std::move(showAbout); }

    // Fields, in the order the data exchange binds them.
    fw::Edit m_currentTimeEdit;
    fw::Button m_stopButton;
    fw::Button m_pauseButton;
    double m_currentTime = 0;
    std::string m_firstVideoPath;
    CVideoEdit m_videoEdit;
    double m_firstVideoStart = 0;
    double m_firstVideoEnd = 0;
    int32_t m_aspectMode = -1;  // 0 "Aspect ratio", 1 "Fit to window"
    double m_secondVideoStart = 0;
    std::string m_secondVideoPath;
    double m_secondVideoEnd = 0;
    double m_transitionEnd = 0;
    double m_transitionStart = 0;
    std::string m_firstAudioPath;
    std::string m_secondAudioPath;
    double m_firstAudioEnd = 0;
    double m_secondAudioEnd = 0;
    double m_firstAudioStart = 0;
    double m_secondAudioStart = 0;
    std::string m_transitionName;
    int16_t m_transitionId = 0;
    int32_t m_outputWidth = 0;
    int32_t m_outputHeight = 0;
    int32_t m_resizeMode = -1;  // 0 stretch, 1 no resize, 2 preserve aspect, 3 crop
    double m_frameRate = 0;
    // A clip's sound keeps its picture's start and end (on when the sound is
    // the clip's own file; off when another sound file is chosen).
    bool m_firstSoundLinked = false;
    bool m_secondSoundLinked = false;
    CProgressDialog m_progressDialog;
    std::string m_transportState = "STOP";  // exactly "STOP", "PLAY" or "PAUSE"
    QIcon m_icon;

private:
    // Where a clip's file comes from: the Open dialog (nothing when it is
    // cancelled) or a drop.
    using FileSource = std::function<std::optional<std::string>()>;
    // Reads the boxes, takes the file from `source` into `slot` and probes it,
    // pushes the fields and resets the transport. False when a box that is
    // not a number ended it first.
    bool chooseClip(ClipSlot slot, const FileSource& source);
    void takeOwnSound(const std::string& path, double length, std::string& soundPath, double& start, double& end,
                      bool& linked);
    std::optional<std::string> fromOpenDialog();
    void installDropTargets();

    // After an Add: false when the control refused it (FALSE with a reason in
    // LastError), having told the user which box and why. A FALSE without a
    // reason is an empty slot held in place, not a refusal.
    bool acceptedByControl(bool added, const char* box);

    // True while the user is typing a time: "Current Time" has the focus
    // and its text was edited since the page last wrote it.
    bool currentTimeBeingEdited() const;
    // The output size the engine can make, checked before it is narrowed to
    // the control's 16 bits; false (having named the box and the range) otherwise.
    bool outputSizeUsable();
    // A transition that runs past the end of the movie never lets the second
    // clip show clean: asks whether to shorten it to end with the movie or keep it.
    void offerToFitTransition();

    // The slider lies along the picture's lower edge, in the picture's frame;
    // the picture and every other template item keep their rectangles.
    void placePositionSlider();
    // The output size and rate for the control, and its timeline emptied.
    void pushOutputAndClear();
    // The movie the fields describe: the video clips back to back, seconds.
    double movieLength() const;
    // Sets the slider's range to the movie and its knob to `seconds`, without seeking.
    void showSliderAt(double seconds);
    // The composition's first picture in the preview area, once a first
    // video is chosen: the video clips and the transition go to the control
    // quietly (a refusal is told at PLAY) and it shows the picture at 0.
    void showPoster();

    QSlider* positionSlider_ = nullptr;  // a child of the page's window
    double lastPosition_ = 0;            // seconds; the preview's last reported position
    bool previewHeld_ = false;           // PAUSE pressed and not resumed (the state stays "PAUSE" on resume)

    // Where a linked sound row takes its times from the picture row: into
    // the fields (after a pull) and, as the user types, into the boxes.
    void applySoundLinks();
    void followPictureTimes();

    std::function<void()> showAbout_;
    std::unique_ptr<clip_drop::DropTargets> dropTargets_;
};

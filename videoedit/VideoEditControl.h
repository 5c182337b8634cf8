// The video edit control: a window that composes, previews and saves movies,
// driven through the automation contract of control/VideoEditContract.h.
//
// Members (DISPID, kind, arguments -> result):
//   Transitions      10 get                      -> VT_DISPATCH, a fresh TransitionCollection each get
//   OutputHeight     11 put VT_I2 pixels
//   OutputWidth      12 put VT_I2 pixels
//   OutputBitDepth   13 put VT_I2 (24: 8 bits a channel)
//   OutputFormat     15 put VT_I4 (8 the container's usual codecs, 10 H.264 + AAC with the audio options)
//   OutputFrameRate  16 put VT_R4 frames/s
//   KeepAspectRatio  24 put VT_BOOL (preview: TRUE letterbox on black, FALSE stretch to the window)
//   AudioOptionA..C  26..28 put VT_I2 (C: 1 stereo, 0 mono with format 10)
//   AudioSampleRate  29 put VT_I4 hertz (format 10)
//   SaveToFile       30 method VT_BSTR path  -> VT_BOOL: TRUE the save runs on; FALSE it did not start (LastError says
//   why) GetMediaDuration 32 method VT_BSTR path  -> VT_R8 seconds, 0 for a still image StartPreview     34 method ->
//   VT_BOOL: FALSE when the composition cannot play AddAudioClip     35 method VT_BSTR, VT_R8 start, VT_R8 end ->
//   VT_BOOL AddVideoClip     36 method VT_BSTR, VT_R8 start, VT_R8 end, VT_I2 resize mode 0..3 -> VT_BOOL AddTransition
//   38 method VT_I2 index, VT_R8 start, VT_R8 end -> VT_BOOL GetVideoHeight   41 method VT_BSTR path  -> VT_I2 pixels
//   GetVideoWidth    42 method VT_BSTR path  -> VT_I2 pixels
//   GetVideoFrameRate 43 method VT_BSTR path -> VT_R8 frames/s, 0 when the file gives none
//   ClearTimeline    44 method
//   StopPlayback     45 method (ends a preview or save; no OnComplete; harmless when idle)
//   PausePlayback    48 method
//   ResumePlayback   49 method
//   LastError        60 get                      -> VT_BSTR: why the last save, preview, seek or Add failed; every
//                                                   Add, StartPreview, SaveToFile and SeekPreview set it afresh, so it
//                                                   is empty after a successful save or Add
//   SeekPreview      61 method VT_R8 seconds     -> VT_BOOL: moves a playing or paused preview there (the picture
//                                                   due then shows at once; paused stays paused); FALSE when no preview
//                                                   runs or the time is outside 0 to the movie's length
//   HasSound         62 method VT_BSTR path     -> VT_BOOL: the file holds sound that can be read
//   HasPicture       63 method VT_BSTR path     -> VT_BOOL: the file holds a picture (still or video) that can be read
//   ShowPicture      64 method VT_R8 seconds     -> VT_BOOL: while nothing runs, renders the timeline's picture due
//                                                   then (clamped to the movie) and shows it in the window once it is
//                                                   made; FALSE when a preview or save runs or the timeline holds no
//                                                   video clip (LastError says why)
// The window: the preview's pictures while it plays; while idle the last
// picture a preview showed (STOP keeps it) or the one ShowPicture made, on
// black, or the reason the last preview could not play. The first preview
// that finds no sound device says so over its picture for a few seconds.
// An unknown DISPID, a wrong invoke kind, a wrong argument count or type and
// a failure inside a call (a file that is not media) throw AutomationError
// with a text for the user that names the file and the reason. Refused Add
// calls answer FALSE with the reason in LastError; an empty path answers FALSE
// with an empty LastError (it holds a slot; it is no refusal).
//
// Events, fired through the sink given to advise(), always on the GUI
// thread from a queued call, so they arrive inside whichever event loop runs:
//   OnPositionChanged 4 (VT_R8 seconds)   about ten times a second while a preview plays
//   OnProgress        2 (VT_R8 done, VT_R8 total = 100)   during a save
//   OnComplete        1 ()                once when a preview or save ends by itself
// Every run has a serial; StopPlayback, StartPreview and SaveToFile end the
// current run and bump the serial, so nothing queued by an ended run is
// delivered after they return.
//
// Threads: the control is used on the GUI thread only. The engine's job
// threads and SDL's audio thread reach it only through mailbox_ and queued
// calls; every other field belongs to the GUI thread.
#pragma once

#include "InitialState.h"
#include "PictureMailbox.h"
#include "SdlAudioOutput.h"
#include "engine/PosterFrame.h"
#include "engine/PreviewJob.h"
#include "engine/SaveJob.h"
#include "engine/Timeline.h"
#include "framework/Dispatch.h"

#include <QPainter>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

namespace videoedit {

class VideoEditControl : public QWidget, public fw::Control {
    Q_OBJECT
public:
    explicit VideoEditControl(QWidget* parent = nullptr, const InitialState& state = {});
    ~VideoEditControl() override;  // ends whatever runs, without events

    // fw::Control
    QWidget* widget() override { return this; }
    void advise(fw::EventSink* sink, int controlId) override;
    fw::Variant invoke(int dispid, fw::InvokeKind kind, const fw::VariantList& args) override;

    QSize sizeHint() const override { return {320, 240}; }

    // For tests and diagnostics: the clock of the running preview's sound
    // device, null while idle or when the preview plays silent.
    const AudioClock* soundClock() const;
    bool previewRunning() const { return run_ == Run::Preview; }
    // The picture the window shows while idle (null: black), and the note
    // shown over the picture now (empty: none).
    std::shared_ptr<const engine::Picture> poster() const { return poster_; }
    QString notice() const { return notice_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Run { Idle, Preview, Save };

    fw::Variant dispatch(int dispid, fw::InvokeKind kind, const fw::VariantList& args);
    bool addVideoClip(const fw::VariantList& args);
    bool addAudioClip(const fw::VariantList& args);
    bool addTransition(const fw::VariantList& args);
    bool startPreview();
    bool saveToFile(const std::string& path);
    void stopPlayback();
    void pausePlayback();
    void resumePlayback();
    bool seekPreview(double seconds);
    bool showPicture(double seconds);
    void drawPicture(QPainter& painter, const engine::Picture& picture);

    void endRun();  // silently: no event, nothing of the ended run delivered later
    void onPreviewComplete(uint64_t serial, const std::string& error);
    void onSaveComplete(uint64_t serial, const std::string& error);
    void showNewestPicture();
    void fire(int dispid, const fw::VariantList& args = {});
    // Runs fn on the GUI thread later, unless the run `serial` has ended by then.
    template <typename Fn>
    void postForRun(uint64_t serial, Fn fn);

    engine::Timeline timeline_;
    double frameRateAsked_ = 25.0;  // the OutputFrameRate property, as the host gave it
    // The output rate the asked decimal means among the clips now added.
    void settleOutputRate();
    engine::PreviewJob preview_;
    engine::SaveJob save_;
    std::unique_ptr<SdlAudioOutput> sound_;         // the running preview's device; null when silent
    std::shared_ptr<engine::PreviewClock> clock_;   // the running preview's clock
    PictureMailbox mailbox_;                        // job thread -> GUI thread
    std::shared_ptr<const engine::Picture> shown_;  // the picture in the window

    Run run_ = Run::Idle;
    bool paused_ = false;
    uint64_t runSerial_ = 0;
    std::string lastError_;
    QString message_;  // why the last preview could not play, shown in the window
    engine::PosterFrame posterFrame_;
    uint64_t posterSerial_ = 0;                      // a poster made for an older request is dropped
    std::shared_ptr<const engine::Picture> poster_;  // shown while idle
    QString notice_;                                 // over the picture: the preview plays without sound
    bool soundNoticeGiven_ = false;                  // said once for the control's life

    fw::EventSink* sink_ = nullptr;
    int controlId_ = 0;
};

// Registers the control under contract::kVideoEditClassId; the created
// control loads the template's initial state (see InitialState.h).
void registerVideoEditControl(fw::ControlFactory& factory);

}  // namespace videoedit

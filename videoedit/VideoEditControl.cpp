/*
 * Implements the video edit control. invoke maps a DISPID to its member and checks the kind and
 * argument types. The call then sets one of the timeline's output settings, probes a file, edits
 * the timeline, or starts, steers or ends the single run (a preview or a save). A run's job and
 * audio threads report back through queued calls tagged with runSerial_, and endRun bumps that
 * serial so anything an ended run still posts is dropped. Pictures travel through mailbox_ to
 * showNewestPicture, and paintEvent draws the shown picture, the idle poster or the failure
 * message.
 */
#include "VideoEditControl.h"

#include "ArgumentCheck.h"
#include "TransitionCollection.h"
#include "control/VideoEditContract.h"
#include "engine/EngineError.h"
#include "engine/LibraryLog.h"
#include "engine/Probe.h"
#include "engine/Timeline.h"

#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <limits>

namespace videoedit {
namespace {

// The page checks sizes against the contract's range before it narrows them.
static_assert(contract::kMinOutputSide == engine::kMinOutputSide && contract::kMaxOutputSide == engine::kMaxOutputSide,
              "the contract's output sizes must be the engine's");

// How long the no-sound notice stays over the picture: 6 seconds, after which a timer clears it.
constexpr int kNoticeMilliseconds = 6000;

using fw::InvokeKind;
using fw::Variant;
using fw::VarType;
namespace id = contract::dispid;

// Gives the member's name for each DISPID the control knows, or null; invoke uses the null to
// reject unknown DISPIDs, and dispatch passes the name to checkCall for its messages.
const char* memberName(int dispid) {
    switch (dispid) {
    case id::Transitions: return "Transitions";
    case id::OutputHeight: return "OutputHeight";
    case id::OutputWidth: return "OutputWidth";
    case id::OutputBitDepth: return "OutputBitDepth";
    case id::OutputFormat: return "OutputFormat";
    case id::OutputFrameRate: return "OutputFrameRate";
    case id::KeepAspectRatio: return "KeepAspectRatio";
    case id::AudioOptionA: return "AudioOptionA";
    case id::AudioOptionB: return "AudioOptionB";
    case id::AudioOptionC: return "AudioOptionC";
    case id::AudioSampleRate: return "AudioSampleRate";
    case id::SaveToFile: return "SaveToFile";
    case id::GetMediaDuration: return "GetMediaDuration";
    case id::StartPreview: return "StartPreview";
    case id::AddAudioClip: return "AddAudioClip";
    case id::AddVideoClip: return "AddVideoClip";
    case id::AddTransition: return "AddTransition";
    case id::GetVideoHeight: return "GetVideoHeight";
    case id::GetVideoWidth: return "GetVideoWidth";
    case id::GetVideoFrameRate: return "GetVideoFrameRate";
    case id::ClearTimeline: return "ClearTimeline";
    case id::StopPlayback: return "StopPlayback";
    case id::PausePlayback: return "PausePlayback";
    case id::ResumePlayback: return "ResumePlayback";
    case id::LastError: return "LastError";
    case id::SeekPreview: return "SeekPreview";
    case id::HasSound: return "HasSound";
    case id::HasPicture: return "HasPicture";
    case id::ShowPicture: return "ShowPicture";
    default: return nullptr;
    }
}

// Narrows by clamping rather than wrapping: a width of 40000 becomes 32767, not a negative number.
int16_t clampToI2(int value) {
    return static_cast<int16_t>(
        std::clamp<int>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// A probe that fails is an automation error whose text the user reads: it
// names the file and says why, in plain words, without the member's name.
engine::MediaInfo probe(const char* member, InvokeKind kind, const fw::VariantList& args) {
    checkCall(member, kind, InvokeKind::Method, args, {VarType::BStr});
    const std::string& path = args[0].toBStr();
    // An empty path is refused before the engine is asked.
    if (path.empty()) throw fw::AutomationError("No file was given.");
    try {
        return engine::probeMedia(path);
    } catch (const engine::EngineError& e) {
        std::string text = e.what();
        // The path goes in front only when the engine's error names another file or none, so the
        // user reads the file once, as in "a.mp4: reason".
        if (e.path() != path) text = path + ": " + text;
        throw fw::AutomationError(text);
    }
}

}  // namespace

VideoEditControl::VideoEditControl(QWidget* parent, const InitialState& state) : QWidget(parent) {
    // paintEvent fills the whole rectangle black first, so Qt need not clear the background before
    // each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    engine::OutputSettings& out = timeline_.output;
    out.width = state.outputWidth;
    out.height = state.outputHeight;
    // The host's rate is kept apart because settleOutputRate overwrites out.frameRate before each
    // run.
    frameRateAsked_ = state.outputFrameRate;
    out.frameRate = frameRateAsked_;
    out.format = state.outputFormat;
    out.bitDepth = state.outputBitDepth;
    out.audioOptionA = state.audioOptionA;
    out.audioOptionB = state.audioOptionB;
    out.audioOptionC = state.audioOptionC;
    out.audioSampleRate = state.audioSampleRate;
    out.keepAspectRatio = state.keepAspectRatio;
}

VideoEditControl::~VideoEditControl() {
    // With the sink cleared, fire() does nothing from here on, so teardown raises no event in the
    // container.
    sink_ = nullptr;
    endRun();
}

void VideoEditControl::advise(fw::EventSink* sink, int controlId) {
    sink_ = sink;
    controlId_ = controlId;
}

const AudioClock* VideoEditControl::soundClock() const {
    // Null unless a preview runs with a sound device; a silent preview runs on a monotonic clock
    // instead.
    return run_ == Run::Preview && sound_ ? sound_->clock().get() : nullptr;
}

fw::Variant VideoEditControl::invoke(int dispid, InvokeKind kind, const fw::VariantList& args) {
    const char* member = memberName(dispid);
    // Unknown DISPIDs are refused before dispatch.
    if (!member)
        throw fw::AutomationError("The video edit control has no member with DISPID " + std::to_string(dispid));
    try {
        return dispatch(dispid, kind, args);
    } catch (const fw::AutomationError&) {
        throw;
    } catch (const std::exception& e) {
        // Anything else from the engine still reaches the caller as a failed call.
        throw fw::AutomationError(e.what());
    }
}

fw::Variant VideoEditControl::dispatch(int dispid, InvokeKind kind, const fw::VariantList& args) {
    const char* member = memberName(dispid);
    engine::OutputSettings& out = timeline_.output;
    // put and method check the invoke kind, argument count and types, and throw before any
    // argument is read, so the toI2, toR8 and similar reads below only see checked types.
    const auto put = [&](VarType type) { checkCall(member, kind, InvokeKind::PropertyPut, args, {type}); };
    const auto method = [&](std::initializer_list<VarType> types) {
        checkCall(member, kind, InvokeKind::Method, args, types);
    };

    switch (dispid) {
    case id::Transitions:
        checkCall(member, kind, InvokeKind::PropertyGet, args, {});
        // Each get builds a fresh snapshot of the engine's transitions.
        return Variant::dispatch(TransitionCollection::fromEngine());
    case id::OutputHeight:
        put(VarType::I2);
        out.height = args[0].toI2();
        return {};
    case id::OutputWidth:
        put(VarType::I2);
        out.width = args[0].toI2();
        return {};
    case id::OutputBitDepth:
        put(VarType::I2);
        out.bitDepth = args[0].toI2();
        return {};
    case id::OutputFormat:
        put(VarType::I4);
        out.format = args[0].toI4();
        return {};
    case id::OutputFrameRate:
        put(VarType::R4);
        frameRateAsked_ = args[0].toR4();
        out.frameRate = frameRateAsked_;
        return {};
    case id::KeepAspectRatio:
        put(VarType::Bool);
        out.keepAspectRatio = args[0].toBool();
        update();  // a running preview changes its scaling at once
        return {};
    case id::AudioOptionA:
        put(VarType::I2);
        out.audioOptionA = args[0].toI2();
        return {};
    case id::AudioOptionB:
        put(VarType::I2);
        out.audioOptionB = args[0].toI2();
        return {};
    case id::AudioOptionC:
        put(VarType::I2);
        out.audioOptionC = args[0].toI2();
        return {};
    case id::AudioSampleRate:
        put(VarType::I4);
        out.audioSampleRate = args[0].toI4();
        return {};
    case id::SaveToFile: method({VarType::BStr}); return Variant::boolean(saveToFile(args[0].toBStr()));
    case id::GetMediaDuration: {
        const engine::MediaInfo info = probe(member, kind, args);
        // A file whose length is unknown becomes an automation error instead of a number, so a
        // caller cannot take it for a real duration.
        if (!info.lengthKnown)
            throw fw::AutomationError("Cannot tell how long " + args[0].toBStr() +
                                      " plays: it gives no length and no times; type its end time instead");
        return Variant::r8(info.duration);
    }
    // Width and height go through clampToI2 so very large frame sizes saturate instead of wrapping
    // in VT_I2.
    case id::GetVideoHeight: return Variant::i2(clampToI2(probe(member, kind, args).height));
    case id::GetVideoWidth: return Variant::i2(clampToI2(probe(member, kind, args).width));
    case id::GetVideoFrameRate: return Variant::r8(probe(member, kind, args).frameRate.value());
    case id::StartPreview: method({}); return Variant::boolean(startPreview());
    case id::AddAudioClip:
        method({VarType::BStr, VarType::R8, VarType::R8});
        return Variant::boolean(addAudioClip(args));
    case id::AddVideoClip:
        method({VarType::BStr, VarType::R8, VarType::R8, VarType::I2});
        return Variant::boolean(addVideoClip(args));
    case id::AddTransition:
        method({VarType::I2, VarType::R8, VarType::R8});
        return Variant::boolean(addTransition(args));
    case id::ClearTimeline:
        method({});
        timeline_.clear();
        return {};
    case id::StopPlayback:
        method({});
        stopPlayback();
        return {};
    case id::PausePlayback:
        method({});
        pausePlayback();
        return {};
    case id::ResumePlayback:
        method({});
        resumePlayback();
        return {};
    case id::LastError: checkCall(member, kind, InvokeKind::PropertyGet, args, {}); return Variant::bstr(lastError_);
    case id::SeekPreview: method({VarType::R8}); return Variant::boolean(seekPreview(args[0].toR8()));
    case id::HasSound: return Variant::boolean(probe(member, kind, args).hasAudio);
    case id::HasPicture: return Variant::boolean(probe(member, kind, args).hasVideo);
    case id::ShowPicture: method({VarType::R8}); return Variant::boolean(showPicture(args[0].toR8()));
    }
    throw fw::AutomationError("The video edit control has no member with DISPID " + std::to_string(dispid));
}

// Every Add sets LastError afresh: the reason of a refusal, or empty when the
// clip was taken or its path was empty (a slot held, not a refusal), so a
// caller never reads an older call's reason.
bool VideoEditControl::addVideoClip(const fw::VariantList& args) {
    // The mode is checked before the cast to engine::ResizeMode below, so only 0 to 3 reach the
    // timeline; 4 or -1 is refused with its own reason.
    const int mode = args[3].toI2();
    if (mode < 0 || mode > 3) {
        lastError_ = "The resize mode " + std::to_string(mode) + " is not one of 0 to 3";
        return false;
    }
    const bool added =
        timeline_.addVideoClip(args[0].toBStr(), args[1].toR8(), args[2].toR8(), static_cast<engine::ResizeMode>(mode));
    lastError_ = added ? std::string() : timeline_.lastRefusal();
    return added;
}

bool VideoEditControl::addAudioClip(const fw::VariantList& args) {
    const bool added = timeline_.addAudioClip(args[0].toBStr(), args[1].toR8(), args[2].toR8());
    lastError_ = added ? std::string() : timeline_.lastRefusal();
    return added;
}

bool VideoEditControl::addTransition(const fw::VariantList& args) {
    const bool added = timeline_.addTransition(args[0].toI2(), args[1].toR8(), args[2].toR8());
    lastError_ = added ? std::string() : timeline_.lastRefusal();
    return added;
}

template <typename Fn>
void VideoEditControl::postForRun(uint64_t serial, Fn fn) {
    QMetaObject::invokeMethod(
        this,
        [this, serial, fn = std::move(fn)]() mutable {
            // The check runs on the GUI thread when the queued call executes, so fn is dropped for
            // a run that ended in the meantime; with this as the context object, Qt also discards
            // the call if the control is destroyed first.
            if (serial == runSerial_) fn();
        },
        Qt::QueuedConnection);
}

void VideoEditControl::settleOutputRate() {
    std::vector<engine::FrameRate> own;
    // Collects each video clip's own rate for rateMeant; recomputing from frameRateAsked_ every
    // time keeps one settlement from feeding into the next.
    for (const engine::VideoClip& clip : timeline_.videoClips()) own.push_back(clip.frameRate);
    timeline_.output.frameRate = engine::rateMeant(frameRateAsked_, own);
}

bool VideoEditControl::startPreview() {
    // endRun bumps runSerial_, so serial below names this new run and every callback of an older
    // run is ignored.
    endRun();
    lastError_.clear();
    message_.clear();
    const uint64_t serial = runSerial_;

    std::string noSound;
    // The source pulls from preview_ on SDL's audio thread, and only once the device is unpaused
    // by start(), which showNewestPicture calls.
    sound_ =
        std::make_unique<SdlAudioOutput>([this](float* out, size_t frames) { return preview_.pullAudio(out, frames); });
    engine::PreviewAudioFormat format;
    if (sound_->open(&noSound)) {
        clock_ = sound_->clock();
        format = sound_->format();
    } else {
        qInfo("Preview without sound: %s", noSound.c_str());
        // Without a device the preview runs on a monotonic clock and is handed a
        // default-constructed format.
        sound_.reset();
        clock_ = engine::makeMonotonicClock();
        if (!soundNoticeGiven_) {
            // Said once in the window: a silent preview is otherwise taken for a fault of the movie.
            soundNoticeGiven_ = true;
            notice_ = QStringLiteral("No sound device could be opened: the preview plays without sound.");
            // The timer has this as its context, so it never fires after the control is gone;
            // endRun may clear the notice sooner.
            QTimer::singleShot(kNoticeMilliseconds, this, [this] {
                notice_.clear();
                update();
            });
        }
    }

    engine::PreviewCallbacks callbacks;
    callbacks.picture = [this](std::shared_ptr<const engine::Picture> picture) {
        // Runs on the job thread; only a put that finds no wake-up pending posts
        // showNewestPicture, so pictures arriving before the GUI thread takes one only replace
        // each other in the mailbox.
        if (mailbox_.put(std::move(picture)))
            QMetaObject::invokeMethod(
                this, [this] { showNewestPicture(); }, Qt::QueuedConnection);
    };
    callbacks.position = [this, serial](double seconds) {
        postForRun(serial, [this, seconds] { fire(contract::event::OnPositionChanged, {Variant::r8(seconds)}); });
    };
    // Completion is queued without postForRun; onPreviewComplete checks the serial itself on the
    // GUI thread.
    callbacks.complete = [this, serial](const std::string& error) {
        QMetaObject::invokeMethod(
            this, [this, serial, error] { onPreviewComplete(serial, error); }, Qt::QueuedConnection);
    };

    // run_ is Preview even when start fails; the job's complete callback then ends the run through
    // onPreviewComplete.
    run_ = Run::Preview;
    paused_ = false;
    // On FALSE the job still reports its reason through complete, which
    // shows it in the window and raises OnComplete.
    // The device starts with the first picture (showNewestPicture), so the
    // sound and its clock begin when the picture does.
    settleOutputRate();
    const bool started = preview_.start(timeline_, clock_, std::move(callbacks), format);
    if (!started) lastError_ = preview_.lastError();
    update();
    return started;
}

void VideoEditControl::onPreviewComplete(uint64_t serial, const std::string& error) {
    if (serial != runSerial_) return;
    // The movie's last picture stays; a preview that failed leaves its reason on black.
    poster_ = error.empty() ? shown_ : nullptr;
    endRun();
    // The preview's outcome replaces an earlier seek's refusal: empty at a natural end.
    lastError_ = error;
    // message_ puts the reason in the idle window, where paintEvent shows it in place of any
    // poster.
    if (!error.empty()) message_ = QString::fromStdString(error);
    update();
    fire(contract::event::OnComplete);
}

bool VideoEditControl::saveToFile(const std::string& path) {
    endRun();
    lastError_.clear();
    message_.clear();
    update();
    // The check comes after endRun, so even an empty path ends a running preview or save.
    if (path.empty()) {
        lastError_ = "No output file was given";
        return false;
    }
    const uint64_t serial = runSerial_;
    engine::SaveCallbacks callbacks;
    callbacks.progress = [this, serial](double done, double total) {
        postForRun(serial, [this, done, total] {
            fire(contract::event::OnProgress, {Variant::r8(done), Variant::r8(total)});
        });
    };
    callbacks.complete = [this, serial](const std::string& error) {
        QMetaObject::invokeMethod(
            this, [this, serial, error] { onSaveComplete(serial, error); }, Qt::QueuedConnection);
    };
    settleOutputRate();
    if (!save_.start(timeline_, path, std::move(callbacks))) {
        lastError_ = save_.lastError();
        // A start that fails without a reason still leaves a non-empty LastError.
        if (lastError_.empty()) lastError_ = "The save of " + path + " could not start";
        return false;
    }
    // Set only after a successful start; on failure run_ stays Idle from endRun.
    run_ = Run::Save;
    return true;
}

void VideoEditControl::onSaveComplete(uint64_t serial, const std::string& error) {
    if (serial != runSerial_) return;
    endRun();
    lastError_ = error;
    fire(contract::event::OnComplete);
}

void VideoEditControl::stopPlayback() {
    // A save that ended just before (its OnComplete not yet delivered) keeps its own outcome.
    if (run_ == Run::Save) lastError_ = save_.running() ? "The save was stopped before it ended" : save_.lastError();
    // The picture where the preview stopped stays in the window.
    if (run_ == Run::Preview && shown_) poster_ = shown_;
    endRun();
    message_.clear();
    update();
}

void VideoEditControl::pausePlayback() {
    if (run_ != Run::Preview || paused_) return;
    paused_ = true;
    // The clock pauses before the job, and on resume the job runs again before the clock; inside
    // whileLocked both changes land between two buffers, and fill then sees a paused clock and
    // plays silence.
    const auto hold = [this] {
        clock_->setPaused(true);
        preview_.pause();
    };
    // Without a device there is no audio thread to keep out, so the steps run directly.
    if (sound_) sound_->whileLocked(hold);
    else hold();
}

void VideoEditControl::resumePlayback() {
    if (run_ != Run::Preview || !paused_) return;
    paused_ = false;
    const auto go = [this] {
        preview_.resume();
        clock_->setPaused(false);
    };
    if (sound_) sound_->whileLocked(go);
    else go();
}

bool VideoEditControl::seekPreview(double seconds) {
    if (run_ != Run::Preview) {
        lastError_ = "No preview is playing";
        return false;
    }
    // The job shows the new picture and reports the new position itself,
    // also while paused; the sound device goes on pulling from the new time.
    std::string refusal;
    const bool moved = preview_.seek(seconds, &refusal);
    lastError_ = moved ? std::string() : refusal;
    return moved;
}

bool VideoEditControl::showPicture(double seconds) {
    // A poster render is refused while a run owns the window.
    if (run_ != Run::Idle) {
        lastError_ = "A preview or a save is running";
        return false;
    }
    if (timeline_.videoClips().empty()) {
        // Nothing chosen to show: the window goes black.
        ++posterSerial_;
        posterFrame_.stop();
        poster_.reset();
        update();
        lastError_ = "The timeline holds no video clip";
        return false;
    }
    lastError_.clear();
    settleOutputRate();
    // Each request gets a new serial, and the check in the queued call keeps only the newest
    // request's picture.
    const uint64_t serial = ++posterSerial_;
    posterFrame_.start(timeline_, seconds,
                       [this, serial](std::shared_ptr<const engine::Picture> picture, const std::string& error) {
                           QMetaObject::invokeMethod(
                               this,
                               [this, serial, picture = std::move(picture), error] {
                                   // A run started since, or a newer request, owns the window now.
                                   if (serial != posterSerial_ || run_ != Run::Idle) return;
                                   // A failed render leaves poster_ null, so the window turns
                                   // black, and the reason goes only to the log.
                                   if (!picture) qInfo("No picture to show: %s", error.c_str());
                                   poster_ = picture;
                                   message_.clear();
                                   update();
                               },
                               Qt::QueuedConnection);
                       });
    // TRUE means the render was started; the picture arrives later through the queued call.
    return true;
}

void VideoEditControl::endRun() {
    ++runSerial_;  // first: whatever the ended run queues from now on is dropped
    ++posterSerial_;
    // Stopping the render keeps a poster asked for while idle from landing during or after the
    // run.
    posterFrame_.stop();
    sound_.reset();  // closes the device; no pull after this
    preview_.stop();
    save_.stop();
    // The clock is released after the device and the preview job, which were handed it.
    clock_.reset();
    // Clearing the mailbox also resets its wake-up flag, so the next run's first picture asks for
    // a wake-up again.
    mailbox_.clear();
    shown_.reset();
    notice_.clear();  // it belongs to the run that found no device
    run_ = Run::Idle;
    paused_ = false;
}

void VideoEditControl::showNewestPicture() {
    auto picture = mailbox_.take();
    // The wake-up is dropped when the slot is empty or the run has ended.
    if (!picture || run_ != Run::Preview) return;
    // The first picture starts the sound device; for later pictures start() returns at once.
    if (sound_) sound_->start();
    shown_ = std::move(picture);
    update();
}

void VideoEditControl::fire(int dispid, const fw::VariantList& args) {
    if (!sink_) return;
    // An exception must not unwind through Qt's event loop; the container's
    // handlers report their own failures, so this is the last resort.
    try {
        sink_->fireEvent(controlId_, dispid, args);
    } catch (const std::exception& e) {
        qWarning("Event %d of the video edit control failed in its handler: %s", dispid, e.what());
    }
}

void VideoEditControl::drawPicture(QPainter& painter, const engine::Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return;
    // QImage wraps the picture's bytes in place, with the picture's own stride, as 32-bit RGB; the
    // wrapper lives only for this draw.
    const QImage image(picture.data.data(), picture.width, picture.height, picture.stride, QImage::Format_RGB32);
    QRect target = rect();
    if (timeline_.output.keepAspectRatio) {
        // Letterbox example: a 1920x1080 picture in a 400x300 window fits as 400x225 and is placed
        // at (0, 37), leaving black bands above and below.
        const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
        target = QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

void VideoEditControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (run_ == Run::Preview) {
        // Until the preview's first picture comes, the poster stays.
        if (const auto& picture = shown_ ? shown_ : poster_) drawPicture(painter, *picture);
        if (!notice_.isEmpty()) {
            // The strip is two text lines plus 8 pixels high, drawn semi-transparent across the
            // top of the picture.
            const QRect strip(0, 0, width(), painter.fontMetrics().height() * 2 + 8);
            painter.fillRect(strip, QColor(0, 0, 0, 170));
            painter.setPen(QColor(240, 240, 240));
            painter.drawText(strip.adjusted(6, 2, -6, -2), Qt::AlignCenter | Qt::TextWordWrap, notice_);
        }
        return;
    }
    // Idle: the poster, or black in a thin frame with the reason when the
    // last preview could not play.
    if (poster_ && message_.isEmpty()) {
        drawPicture(painter, *poster_);
        return;
    }
    painter.setPen(QColor(96, 96, 96));
    // The thin grey frame is inset one pixel so its right and bottom edges fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!message_.isEmpty()) {
        painter.setPen(QColor(230, 230, 230));
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, message_);
    }
}

void registerVideoEditControl(fw::ControlFactory& factory) {
    engine::quietLibraryLog();  // the control reports failures itself, in its window and LastError
    factory.registerClass(contract::kVideoEditClassId,
                          [](QWidget* parent, const QByteArray& initialState) -> std::unique_ptr<fw::Control> {
                              // Each created control parses the template's initial-state bytes
                              // into its InitialState.
                              return std::make_unique<VideoEditControl>(parent, parseInitialState(initialState));
                          });
}

}  // namespace videoedit

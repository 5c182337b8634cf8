// The preview transport: PLAY, PAUSE, STOP, the aspect radios and the
// position display.
//
// States: "STOP" (nothing plays; PAUSE and STOP disabled), "PLAY" and
// "PAUSE". PLAY in "PAUSE" resumes but leaves the state at "PAUSE"; the
// control's completion event and every browse return to "STOP".
#include "compose/ComposePage.h"

#include "control/VideoEditContract.h"
#include "framework/DataExchange.h"
#include "framework/HandlerGuard.h"
#include "framework/MessageBox.h"
#include "res/Resource.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include <cstdint>

void CComposePage::OnPlay() {
    // A box that is not a number ends PLAY with the exchange's prompt.
    if (!UpdateData(true)) return;
    applySoundLinks();
    if (m_firstVideoPath.empty()) return;
    if (m_transportState == "PAUSE") {
        m_videoEdit.ResumePlayback();
        previewHeld_ = false;
        return;
    }
    if (m_transportState != "STOP") return;
    if (!outputSizeUsable()) return;
    offerToFitTransition();

    pushOutputAndClear();
    // All four slots, interleaved and unguarded: an empty path holds its slot
    // (FALSE without a reason). A refused Add ends PLAY before anything plays.
    const auto resizeMode = static_cast<int16_t>(m_resizeMode);
    if (!acceptedByControl(m_videoEdit.AddVideoClip(m_firstVideoPath, m_firstVideoStart, m_firstVideoEnd, resizeMode),
                           "First File, video") ||
        !acceptedByControl(m_videoEdit.AddAudioClip(m_firstAudioPath, m_firstAudioStart, m_firstAudioEnd),
                           "First File, audio") ||
        !acceptedByControl(
            m_videoEdit.AddVideoClip(m_secondVideoPath, m_secondVideoStart, m_secondVideoEnd, resizeMode),
            "Second File, video") ||
        !acceptedByControl(m_videoEdit.AddAudioClip(m_secondAudioPath, m_secondAudioStart, m_secondAudioEnd),
                           "Second File, audio"))
        return;
    if (!m_transitionName.empty() &&
        !acceptedByControl(m_videoEdit.AddTransition(m_transitionId, m_transitionStart, m_transitionEnd), "Transition"))
        return;

    // "PLAY" before the preview starts, so its completion is always taken as a preview's.
    m_transportState = "PLAY";
    if (!m_videoEdit.StartPreview()) {
        // Said here, in words that stay until they are read: the reason the
        // control paints would be wiped by the reset, which also drops the
        // refused run's completion.
        const std::string reason = m_videoEdit.LastError();
        ResetTransport();
        fw::AfxMessageBox(QStringLiteral("The preview cannot play:\n") + QString::fromStdString(reason));
        return;
    }
    m_pauseButton.EnableWindow(true);
    m_stopButton.EnableWindow(true);
    showSliderAt(0.0);
    if (positionSlider_) positionSlider_->setEnabled(true);
}

void CComposePage::OnPause() {
    m_transportState = "PAUSE";
    m_videoEdit.PausePlayback();
    previewHeld_ = true;
}

void CComposePage::OnPlayPauseKey() {
    if (m_transportState == "STOP" || previewHeld_) OnPlay();
    else OnPause();
}

void CComposePage::OnStop() { ResetTransport(); }

void CComposePage::OnAspectRatio() {
    UpdateData(true);
    if (m_aspectMode == 0) m_videoEdit.SetKeepAspectRatio(true);
}

void CComposePage::OnFitToWindow() {
    UpdateData(true);
    if (m_aspectMode == 1) m_videoEdit.SetKeepAspectRatio(false);
}

void CComposePage::OnPositionChanged(double seconds) {
    lastPosition_ = seconds;
    // A knob held by the user stays under the pointer.
    if (positionSlider_ && !positionSlider_->isSliderDown()) {
        const QSignalBlocker quiet(positionSlider_);
        positionSlider_->setValue(static_cast<int>(std::lround(seconds * 1000.0)));
    }
    // A time being typed is left alone until Enter seeks or Escape gives up.
    if (currentTimeBeingEdited()) return;
    // Only the box is written; m_currentTime takes the shown value at the next pull.
    m_currentTimeEdit.SetWindowText(QString::asprintf("%.2f", seconds));
}

bool CComposePage::currentTimeBeingEdited() const {
    auto* box = qobject_cast<QLineEdit*>(GetDlgItem(res::IDC_CURRENT_TIME));
    return box && GetSafeHwnd() && GetSafeHwnd()->focusWidget() == box && box->isModified();
}

void CComposePage::OnOK() {
    QWidget* box = GetDlgItem(res::IDC_CURRENT_TIME);
    if (box && GetSafeHwnd() && GetSafeHwnd()->focusWidget() == box) OnSeek();
}

void CComposePage::OnCancel() {
    QWidget* box = GetDlgItem(res::IDC_CURRENT_TIME);
    if (!box || !GetSafeHwnd() || GetSafeHwnd()->focusWidget() != box) return;
    // Writing the box clears its edited mark, so the position runs it again.
    m_currentTimeEdit.SetWindowText(QString::asprintf("%.2f", lastPosition_));
}

void CComposePage::OnSeek() {
    // Without a preview there is nothing to move; Enter ends nothing, as before.
    if (m_transportState == "STOP") return;
    // Only this box is read: a bad number elsewhere must not stop a seek.
    auto* box = qobject_cast<QLineEdit*>(GetDlgItem(res::IDC_CURRENT_TIME));
    if (!box) return;
    const std::optional<double> seconds = fw::parseDouble(box->text());
    if (!seconds) {
        fw::AfxMessageBox(QString::fromLatin1(fw::kPromptNumber));
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        return;
    }
    if (m_videoEdit.SeekPreview(*seconds)) {
        box->setModified(false);  // the position takes the box again
        return;
    }
    // A time outside the movie is refused, not clamped: a slip of the keys
    // should not throw the viewer to the end. The box keeps the typed text,
    // still marked as edited, so the position leaves it for a correction.
    fw::AfxMessageBox(QStringLiteral("The preview cannot move to %1 s:\n").arg(box->text().trimmed()) +
                      QString::fromStdString(m_videoEdit.LastError()));
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
}

void CComposePage::placePositionSlider() {
    QWidget* picture = GetDlgItem(res::IDC_VIDEO_EDIT);
    if (!picture || !GetSafeHwnd()) return;
    positionSlider_ = new QSlider(Qt::Horizontal, GetSafeHwnd());
    positionSlider_->setObjectName(QStringLiteral("positionSlider"));
    positionSlider_->setAccessibleName(QStringLiteral("Position"));
    positionSlider_->setToolTip(QStringLiteral("Drag to move the preview"));
    positionSlider_->setFocusPolicy(Qt::ClickFocus);
    positionSlider_->setEnabled(false);
    // The picture keeps its place and size; the slider takes the few pixels
    // the frame leaves under it and lies over the picture's lower edge.
    constexpr int kRoomUnderPicture = 7;
    const int sliderHeight = positionSlider_->sizeHint().height();
    const QRect area = picture->geometry();
    positionSlider_->setGeometry(area.x(), area.bottom() + kRoomUnderPicture - sliderHeight, area.width(),
                                 sliderHeight);
    positionSlider_->show();
    positionSlider_->raise();
    QObject::connect(positionSlider_, &QSlider::valueChanged, [this](int milliseconds) {
        fw::HandlerGuard::run([this, milliseconds] { OnPositionSlider(milliseconds); });
    });
}

double CComposePage::movieLength() const {
    double length = m_firstVideoPath.empty() ? 0.0 : m_firstVideoEnd - m_firstVideoStart;
    if (!m_secondVideoPath.empty()) length += m_secondVideoEnd - m_secondVideoStart;
    return std::max(0.0, length);
}

void CComposePage::showSliderAt(double seconds) {
    if (!positionSlider_) return;
    const QSignalBlocker quiet(positionSlider_);  // the preview's own position is no seek
    positionSlider_->setRange(0, static_cast<int>(std::lround(std::min(movieLength(), 1e6) * 1000.0)));
    // The page step is a tenth of the movie, so a click beside the knob jumps visibly.
    positionSlider_->setPageStep(std::max(1, positionSlider_->maximum() / 10));
    positionSlider_->setSingleStep(std::max(1, positionSlider_->maximum() / 100));
    positionSlider_->setValue(static_cast<int>(std::lround(seconds * 1000.0)));
}

void CComposePage::OnPositionSlider(int milliseconds) {
    if (m_transportState == "STOP") return;
    const double seconds = milliseconds / 1000.0;
    // The movie the control plays is a whole number of frames, which can end
    // a little before the sum of the clips: the slider's end is its last picture.
    if (!m_videoEdit.SeekPreview(seconds) && m_frameRate > 0.0 && milliseconds == positionSlider_->maximum())
        m_videoEdit.SeekPreview(std::max(0.0, seconds - 1.0 / m_frameRate));
}

void CComposePage::showPoster() {
    // Without a first video (or with values PLAY would refuse) the area goes
    // black: a timeline without video clips shows no picture.
    const bool playable = !m_firstVideoPath.empty() && m_frameRate > 0.0 && m_outputWidth >= contract::kMinOutputSide &&
                          m_outputWidth <= contract::kMaxOutputSide && m_outputHeight >= contract::kMinOutputSide &&
                          m_outputHeight <= contract::kMaxOutputSide;
    if (!playable) {
        m_videoEdit.ClearTimeline();
        m_videoEdit.ShowPicture(0.0);
        return;
    }
    pushOutputAndClear();
    const auto resizeMode = static_cast<int16_t>(m_resizeMode);
    if (!m_videoEdit.AddVideoClip(m_firstVideoPath, m_firstVideoStart, m_firstVideoEnd, resizeMode)) return;
    m_videoEdit.AddVideoClip(m_secondVideoPath, m_secondVideoStart, m_secondVideoEnd, resizeMode);
    if (!m_transitionName.empty()) m_videoEdit.AddTransition(m_transitionId, m_transitionStart, m_transitionEnd);
    m_videoEdit.ShowPicture(0.0);
}

void CComposePage::pushOutputAndClear() {
    // The control takes 16-bit sizes (checked before to fit) and a single-precision rate.
    m_videoEdit.SetOutputFormat(8);
    m_videoEdit.SetOutputHeight(static_cast<int16_t>(m_outputHeight));
    m_videoEdit.SetOutputWidth(static_cast<int16_t>(m_outputWidth));
    m_videoEdit.SetOutputFrameRate(static_cast<float>(m_frameRate));
    m_videoEdit.ClearTimeline();
}

// The preview transport: PLAY, PAUSE, STOP, the aspect radios and the
// position display.
//
// States: "STOP" (nothing plays; PAUSE and STOP disabled), "PLAY" and
// "PAUSE". PLAY in "PAUSE" resumes but leaves the state at "PAUSE"; the
// control's completion event and every browse return to "STOP".
#include "compose/ComposePage.h"

#include <cstdint>

void CComposePage::OnPlay() {
    UpdateData(true);
    if (m_firstVideoPath.empty()) return;
    if (m_transportState == "PAUSE") {
        m_videoEdit.ResumePlayback();
        return;
    }
    if (m_transportState != "STOP") return;

    // The control takes 16-bit sizes and a single-precision rate.
    m_videoEdit.SetOutputFormat(8);
    m_videoEdit.SetOutputHeight(static_cast<int16_t>(m_outputHeight));
    m_videoEdit.SetOutputWidth(static_cast<int16_t>(m_outputWidth));
    m_videoEdit.SetOutputFrameRate(static_cast<float>(m_frameRate));
    m_videoEdit.ClearTimeline();
    // All four slots, interleaved and unguarded: the control refuses empty paths itself.
    const auto resizeMode = static_cast<int16_t>(m_resizeMode);
    m_videoEdit.AddVideoClip(m_firstVideoPath, m_firstVideoStart, m_firstVideoEnd, resizeMode);
    m_videoEdit.AddAudioClip(m_firstAudioPath, m_firstAudioStart, m_firstAudioEnd);
    m_videoEdit.AddVideoClip(m_secondVideoPath, m_secondVideoStart, m_secondVideoEnd, resizeMode);
    m_videoEdit.AddAudioClip(m_secondAudioPath, m_secondAudioStart, m_secondAudioEnd);
    if (!m_transitionName.empty()) m_videoEdit.AddTransition(m_transitionId, m_transitionStart, m_transitionEnd);

    // "PLAY" before the preview starts, so its completion is always taken as a preview's.
    m_transportState = "PLAY";
    m_videoEdit.StartPreview();
    m_pauseButton.EnableWindow(true);
    m_stopButton.EnableWindow(true);
}

void CComposePage::OnPause() {
    m_transportState = "PAUSE";
    m_videoEdit.PausePlayback();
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
    // Only the box is written; m_currentTime takes the shown value at the next pull.
    m_currentTimeEdit.SetWindowText(QString::asprintf("%.2f", seconds));
}

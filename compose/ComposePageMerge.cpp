// The merge job: Start Merge, and the control's progress and completion.
#include "compose/ComposePage.h"

#include "framework/FileDialog.h"
#include "framework/MessageBox.h"

#include <cmath>
#include <limits>

namespace {

constexpr const char* kSaveFilter =
    "AVI Files (*.avi)|*.avi|Mpeg files (*.mpg)|*.mpg|Windows Media files (*.wmv)|*.wmv|"
    "Quick Time Files (*.mov)|*.mov|";

// Truncation toward zero to 32 bits; a value out of range (or not a number)
// saturates instead of being undefined.
int32_t truncateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The QuickTime settings: H.264 + AAC, stereo at 44.1 kHz. The frame rate
// written here is replaced by the page's right after.
void writeQuickTimeSettings(CVideoEdit& control) {
    control.SetOutputBitDepth(24);
    control.SetOutputFormat(10);
    control.SetAudioOptionA(0);
    control.SetAudioOptionB(0);
    control.SetAudioOptionC(1);
    control.SetAudioSampleRate(44100);
    control.SetOutputFrameRate(24.0f);
}

}  // namespace

void CComposePage::OnStartMerge() {
    UpdateData(true);
    // These two stay written when the user cancels the file dialog.
    m_videoEdit.SetOutputBitDepth(24);
    m_videoEdit.SetOutputFormat(8);

    // The framework's save dialog asks before it replaces an existing file.
    fw::CFileDialog dialog(false, QStringLiteral(""), QStringLiteral(""), fw::OFN_FILEMUSTEXIST,
                           QString::fromLatin1(kSaveFilter), GetSafeHwnd());
    if (dialog.DoModal() == fw::IDCANCEL) return;
    const std::string outputPath = dialog.GetPathName().toStdString();
    const std::string extension = dialog.GetFileExt().toStdString();

    // A preview still running would otherwise take the save's completion for
    // its own and leave the progress dialog open.
    if (m_transportState != "STOP") ResetTransport();

    if (extension == "mov") writeQuickTimeSettings(m_videoEdit);  // exactly "mov": "MOV" keeps format 8
    m_videoEdit.SetOutputHeight(static_cast<int16_t>(m_outputHeight));
    m_videoEdit.SetOutputWidth(static_cast<int16_t>(m_outputWidth));
    m_videoEdit.SetOutputFrameRate(static_cast<float>(m_frameRate));
    m_videoEdit.ClearTimeline();

    // Both videos before both sounds; only the slots that hold a path.
    const auto resizeMode = static_cast<int16_t>(m_resizeMode);
    if (!m_firstVideoPath.empty())
        m_videoEdit.AddVideoClip(m_firstVideoPath, m_firstVideoStart, m_firstVideoEnd, resizeMode);
    if (!m_secondVideoPath.empty())
        m_videoEdit.AddVideoClip(m_secondVideoPath, m_secondVideoStart, m_secondVideoEnd, resizeMode);
    if (!m_firstAudioPath.empty()) m_videoEdit.AddAudioClip(m_firstAudioPath, m_firstAudioStart, m_firstAudioEnd);
    if (!m_secondAudioPath.empty())
        m_videoEdit.AddAudioClip(m_secondAudioPath, m_secondAudioStart, m_secondAudioEnd);
    if (!m_transitionName.empty()) m_videoEdit.AddTransition(m_transitionId, m_transitionStart, m_transitionEnd);

    if (!m_videoEdit.SaveToFile(outputPath)) {
        fw::AfxMessageBox(QStringLiteral("Save Fail"));
        return;
    }
    // The control's events are handled in the progress dialog's loop. It ends
    // with IDCANCEL both when the user cancels and when the save completes.
    if (m_progressDialog.DoModal() == fw::IDCANCEL) m_videoEdit.StopPlayback();
}

void CComposePage::OnProgress(double done, double total) {
    fw::PostMessage(m_progressDialog, WM_PROGRESS_UPDATE, static_cast<fw::WPARAM>(truncateToInt32(done)),
                    static_cast<fw::LPARAM>(truncateToInt32(total)));
}

void CComposePage::OnComplete() {
    if (m_transportState == "STOP") {
        // The end of a save: close the progress dialog (it handles the close
        // while the message is up) and say whether the movie was written.
        fw::PostMessage(m_progressDialog, fw::WM_CLOSE, 0, 0);
        const bool saved = m_videoEdit.LastError().empty();
        fw::AfxMessageBox(saved ? QStringLiteral("Save Completed") : QStringLiteral("Save Fail"));
    }
    ResetTransport();
}

// The merge job: Start Merge, and the control's progress and completion.
#include "compose/ComposePage.h"
#include "compose/PageFilters.h"
#include "compose/RecentFolder.h"

#include "framework/FileDialog.h"
#include "framework/MessageBox.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace {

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

// "Save Fail", with the reason under it when the control gives one.
QString saveFailText(const std::string& reason) {
    QString text = QStringLiteral("Save Fail");
    if (!reason.empty()) text += QLatin1Char('\n') + QString::fromStdString(reason);
    return text;
}

// The name the save dialog proposes: the movie's first clip without its
// extension, "-joined" and the extension of the type in force when the
// dialog opens (the first of the filter); the dialog changes that extension
// when the user picks another type. No clip, no proposal.
QString proposedSaveName(const std::string& firstVideo, const std::string& secondVideo) {
    const std::string& clip = firstVideo.empty() ? secondVideo : firstVideo;
    if (clip.empty()) return {};
    const auto filters = fw::parseFileFilter(QString::fromLatin1(page_filters::kSave));
    QString extension;
    if (!filters.empty() && filters.front().patterns.value(0).startsWith(QLatin1String("*.")))
        extension = filters.front().patterns.value(0).mid(1);
    return QFileInfo(QString::fromStdString(clip)).completeBaseName() + QStringLiteral("-joined") + extension;
}

}  // namespace

void CComposePage::OnStartMerge() {
    // A box that is not a number ends the merge with the exchange's prompt,
    // so the movie never differs from what the page shows.
    if (!UpdateData(true)) return;
    applySoundLinks();
    // These two stay written when the user cancels the file dialog.
    m_videoEdit.SetOutputBitDepth(24);
    m_videoEdit.SetOutputFormat(8);

    // The framework's save dialog asks before it replaces an existing file.
    fw::CFileDialog dialog(false, QStringLiteral(""), proposedSaveName(m_firstVideoPath, m_secondVideoPath),
                           fw::OFN_FILEMUSTEXIST, QString::fromLatin1(page_filters::kSave), GetSafeHwnd());
    dialog.SetInitialDirectory(recent_folder::startFolder());
    if (dialog.DoModal() == fw::IDCANCEL) return;
    recent_folder::remember(dialog.GetPathName());
    const std::string outputPath = dialog.GetPathName().toStdString();
    const std::string extension = dialog.GetFileExt().toStdString();
    if (!outputSizeUsable()) return;
    offerToFitTransition();

    // A preview still running would otherwise take the save's completion for
    // its own and leave the progress dialog open.
    if (m_transportState != "STOP") ResetTransport();

    if (extension == "mov") writeQuickTimeSettings(m_videoEdit);  // exactly "mov": "MOV" keeps format 8
    // Checked to fit the control's 16 bits before the save dialog.
    m_videoEdit.SetOutputHeight(static_cast<int16_t>(m_outputHeight));
    m_videoEdit.SetOutputWidth(static_cast<int16_t>(m_outputWidth));
    m_videoEdit.SetOutputFrameRate(static_cast<float>(m_frameRate));
    m_videoEdit.ClearTimeline();

    // Both videos before both sounds. A clip with a picture and no sound
    // still gets its sound slot (an empty path), so the second clip's sound
    // stays with the second picture. A refused Add ends the merge here.
    const auto resizeMode = static_cast<int16_t>(m_resizeMode);
    const bool firstVideo = !m_firstVideoPath.empty(), secondVideo = !m_secondVideoPath.empty();
    if (firstVideo &&
        !acceptedByControl(m_videoEdit.AddVideoClip(m_firstVideoPath, m_firstVideoStart, m_firstVideoEnd, resizeMode),
                           "First File, video"))
        return;
    if (secondVideo && !acceptedByControl(m_videoEdit.AddVideoClip(m_secondVideoPath, m_secondVideoStart,
                                                                   m_secondVideoEnd, resizeMode),
                                          "Second File, video"))
        return;
    if ((firstVideo || !m_firstAudioPath.empty()) &&
        !acceptedByControl(m_videoEdit.AddAudioClip(m_firstAudioPath, m_firstAudioStart, m_firstAudioEnd),
                           "First File, audio"))
        return;
    if ((secondVideo || !m_secondAudioPath.empty()) &&
        !acceptedByControl(m_videoEdit.AddAudioClip(m_secondAudioPath, m_secondAudioStart, m_secondAudioEnd),
                           "Second File, audio"))
        return;
    if (!m_transitionName.empty() &&
        !acceptedByControl(m_videoEdit.AddTransition(m_transitionId, m_transitionStart, m_transitionEnd), "Transition"))
        return;

    if (!m_videoEdit.SaveToFile(outputPath)) {
        fw::AfxMessageBox(saveFailText(m_videoEdit.LastError()));
        return;
    }
    m_progressDialog.setOutputName(QFileInfo(QString::fromStdString(outputPath)).fileName());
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
        const std::string reason = m_videoEdit.LastError();
        fw::AfxMessageBox(reason.empty() ? QStringLiteral("Save Completed") : saveFailText(reason));
        ResetTransport();
        return;
    }
    // The end of a preview: one that stopped on a fault says why, after the
    // reset, so the words stay until they are read.
    const std::string reason = m_videoEdit.LastError();
    ResetTransport();
    if (!reason.empty()) fw::AfxMessageBox(QStringLiteral("The preview stopped:\n") + QString::fromStdString(reason));
}

#include "compose/ProgressDialog.h"

#include "framework/Controls.h"
#include "framework/DataExchange.h"
#include "res/Resource.h"

#include <algorithm>
#include <cmath>

namespace {

// The pace of the first seconds says little about the rest (files open, encoders start).
constexpr int64_t kPaceSettlesMs = 3000;

}  // namespace

CProgressDialog::CProgressDialog(QWidget* parent) : fw::Dialog(res::dialogTemplate(res::IDD_PROGRESS), parent) {
    addMessage(WM_PROGRESS_UPDATE, [this](fw::WPARAM w, fw::LPARAM l) { return OnProgressUpdate(w, l); });
    elapsedMs = [this] { return runClock_.isValid() ? runClock_.elapsed() : int64_t(0); };
}

QString CProgressDialog::timeLeftText(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 1.0)));
    if (whole < 60) return QStringLiteral("about %1 s left").arg(whole);
    return QStringLiteral("about %1 min %2 s left").arg(whole / 60).arg(whole % 60);
}

void CProgressDialog::DoDataExchange(fw::DataExchange& dx) {
    fw::Dialog::DoDataExchange(dx);
    fw::DDX_Control(dx, res::IDC_PROGRESS_BAR, m_progressBar);
}

bool CProgressDialog::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    runClock_.start();
    if (!outputName_.isEmpty()) SetWindowText(QStringLiteral("Saving %1").arg(outputName_));
    fw::setItemText(GetDlgItem(res::IDC_PROGRESS_TEXT), QStringLiteral("Saving %1: 0 %").arg(outputName_));
    return true;
}

void CProgressDialog::OnCancel() { fw::Dialog::OnCancel(); }

fw::LRESULT CProgressDialog::OnProgressUpdate(fw::WPARAM wParam, fw::LPARAM lParam) {
    // Only the total's low 16 bits count: the bar's range is 0 to 65535 at most.
    m_progressBar.SetRange(0, fw::loWord(static_cast<uintptr_t>(lParam)));
    m_progressBar.SetPos(static_cast<int32_t>(wParam));
    // The words follow the bar as it is shown (a position past the range is a full bar).
    const auto [low, high] = m_progressBar.GetRange();
    const int pos = std::clamp(m_progressBar.GetPos(), low, high);
    const double done = high > low ? double(pos - low) / (high - low) : 0.0;
    QString text = QStringLiteral("Saving %1: %2 %").arg(outputName_).arg(static_cast<int>(done * 100));
    const int64_t elapsed = elapsedMs ? elapsedMs() : 0;
    if (elapsed >= kPaceSettlesMs && done > 0.0 && done < 1.0)
        text += QLatin1Char('\n') + timeLeftText(elapsed / 1000.0 * (1.0 - done) / done);
    fw::setItemText(GetDlgItem(res::IDC_PROGRESS_TEXT), text);
    return 0;
}

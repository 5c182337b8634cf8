// CProgressDialog: the modal "Progress...." window of a merge. It shows the
// progress reported in WM_PROGRESS_UPDATE messages (wParam = amount done,
// lParam = total; the range is 0 to the total's low 16 bits) and ends with
// IDCANCEL by its Cancel button, Esc, or a posted WM_CLOSE. Its window, and
// so the bar's range and position, exist only during a run. Its title says
// what it saves; the line under the bar gives the percentage and, once a few
// seconds have shown the pace, the time left.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>

inline constexpr unsigned WM_PROGRESS_UPDATE = fw::WM_USER + 100;  // 1124

class CProgressDialog : public fw::Dialog {
public:
    explicit CProgressDialog(QWidget* parent = nullptr);

    void DoDataExchange(fw::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnCancel() override;
    fw::LRESULT OnProgressUpdate(fw::WPARAM wParam, fw::LPARAM lParam);

    // The file the run writes, shown in the title and the text; set before DoModal.
    void setOutputName(const QString& name) { outputName_ = name; }
    // Milliseconds since the run began; a test may put its own clock here.
    std::function<int64_t()> elapsedMs;

    // "about 1 min 5 s left" for `seconds` still to go.
    static QString timeLeftText(double seconds);

    fw::ProgressCtrl m_progressBar;

private:
    QString outputName_;
    QElapsedTimer runClock_;
};

// CProgressDialog: the modal "Progress...." window of a merge. It shows the
// progress reported in WM_PROGRESS_UPDATE messages (wParam = amount done,
// lParam = total; the range is 0 to the total's low 16 bits) and ends with
// IDCANCEL by its Cancel button, Esc, or a posted WM_CLOSE. Its window, and
// so the bar's range and position, exist only during a run.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"

inline constexpr unsigned WM_PROGRESS_UPDATE = fw::WM_USER + 100;  // 1124

class CProgressDialog : public fw::Dialog {
public:
    explicit CProgressDialog(QWidget* parent = nullptr);

    void DoDataExchange(fw::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnCancel() override;
    fw::LRESULT OnProgressUpdate(fw::WPARAM wParam, fw::LPARAM lParam);

    fw::ProgressCtrl m_progressBar;
};

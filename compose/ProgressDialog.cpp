#include "compose/ProgressDialog.h"

#include "framework/DataExchange.h"
#include "res/Resource.h"

CProgressDialog::CProgressDialog(QWidget* parent) : fw::Dialog(res::dialogTemplate(res::IDD_PROGRESS), parent) {
    addMessage(WM_PROGRESS_UPDATE, [this](fw::WPARAM w, fw::LPARAM l) { return OnProgressUpdate(w, l); });
}

void CProgressDialog::DoDataExchange(fw::DataExchange& dx) {
    fw::Dialog::DoDataExchange(dx);
    fw::DDX_Control(dx, res::IDC_PROGRESS_BAR, m_progressBar);
}

bool CProgressDialog::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    return true;
}

void CProgressDialog::OnCancel() { fw::Dialog::OnCancel(); }

fw::LRESULT CProgressDialog::OnProgressUpdate(fw::WPARAM wParam, fw::LPARAM lParam) {
    // Only the total's low 16 bits count: the bar's range is 0 to 65535 at most.
    m_progressBar.SetRange(0, fw::loWord(static_cast<uintptr_t>(lParam)));
    m_progressBar.SetPos(static_cast<int32_t>(wParam));
    return 0;
}

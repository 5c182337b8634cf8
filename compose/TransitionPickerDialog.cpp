#include "compose/TransitionPickerDialog.h"

#include "compose/ComposePage.h"
#include "framework/DataExchange.h"
#include "res/Resource.h"

CTransitionPickerDialog::CTransitionPickerDialog(QWidget* parent)
    : fw::Dialog(res::dialogTemplate(res::IDD_TRANSITION_PICKER), parent) {}

void CTransitionPickerDialog::DoDataExchange(fw::DataExchange& dx) {
    fw::Dialog::DoDataExchange(dx);
    fw::DDX_Control(dx, res::IDC_TRANSITION_LIST, m_transitionList);
}

bool CTransitionPickerDialog::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    // A fresh collection for the count and one for every name, each released
    // at once. A control that hands out no collection leaves the list empty.
    if (!m_page) return true;
    short count = 0;
    {
        CTransitionCollection transitions = m_page->m_videoEdit.GetTransitions();
        if (!transitions.isConnected()) return true;
        count = transitions.Count();
    }
    for (short i = 0; i < count; ++i) {
        CTransitionCollection transitions = m_page->m_videoEdit.GetTransitions();
        if (!transitions.isConnected()) break;
        const std::string name = transitions.Item(i);
        transitions.ReleaseDispatch();
        m_transitionList.AddString(QString::fromStdString(name));
    }
    return true;
}

void CTransitionPickerDialog::OnOK() {
    // The list is not sorted, so the selected row is the transition's id.
    m_selectedIndex = m_transitionList.GetCurSel();
    m_selectedName = m_selectedIndex < 0 ? std::string() : m_transitionList.GetText(m_selectedIndex).toStdString();
    fw::Dialog::OnOK();
}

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
    return true;
}

void CTransitionPickerDialog::OnOK() { fw::Dialog::OnOK(); }

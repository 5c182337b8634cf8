// CTransitionPickerDialog: the modal list of the transitions the video edit
// control offers, in the control's own order; OK stores the selected entry.
#pragma once

#include "framework/Controls.h"
#include "framework/Dialog.h"

#include <string>

class CComposePage;

class CTransitionPickerDialog : public fw::Dialog {
public:
    explicit CTransitionPickerDialog(QWidget* parent = nullptr);

    void DoDataExchange(fw::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

    CComposePage* m_page = nullptr;  // set by the caller before the run; not owned
    fw::ListBox m_transitionList;
    std::string m_selectedName;
    int m_selectedIndex = -1;
};

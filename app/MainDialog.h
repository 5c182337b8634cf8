// CMainDialog: the program's only top-level window. It carries the compose
// page over its whole client area, opens the help page on F1 and offers the
// About box from the page's context menu.
#pragma once

#include "compose/ComposePage.h"
#include "framework/Dialog.h"

#include <QIcon>

#include <string>

// The directory of the running executable, ending in "/"; start-up fills it
// and makes it the current directory.
extern std::string g_programDirectory;

class CMainDialog : public fw::Dialog {
public:
    explicit CMainDialog(QWidget* parent = nullptr);
    ~CMainDialog() override;

    bool OnInitDialog() override;
    void DoDataExchange(fw::DataExchange&) override {}
    // The help command: help/help.html in the program directory, opened with
    // the desktop's default program, or in a window of the program when the
    // desktop cannot open it.
    void OpenHelpPage();

    CComposePage m_composePage;
    QIcon m_icon;
};

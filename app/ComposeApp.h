// CComposeApp: prepares the process (control hosting, program directory,
// look, automation classes, skin), runs the main dialog modally and ends
// the program when it closes.
#pragma once

#include "framework/DispatchDriver.h"

#include <QStringList>

#include <string>

class CMainDialog;

// The skinning object's client; it releases the object when destroyed.
extern fw::DispatchDriver SkinEngine;

class CComposeApp {
public:
    CComposeApp() = default;
    virtual ~CComposeApp() = default;

    // The start-up sequence; answers false, so the program ends afterwards.
    virtual bool InitInstance();

    CMainDialog* m_pMainWnd = nullptr;
    // Files named on the command line (absolute paths), opened into the page
    // once its window is up, as a file manager's "Open with" gives them.
    QStringList m_filesToOpen;
};

// The files among the program's arguments, made absolute against the
// folder it was started in (before it changes to its own).
QStringList filesFromArguments(const QStringList& arguments);

// The directory of the running executable (from /proc/self/exe), ending in
// "/"; empty when it cannot be read.
std::string programDirectoryOfExecutable();

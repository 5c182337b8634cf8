// CComposeApp: prepares the process (control hosting, program directory,
// look, automation classes, skin), runs the main dialog modally and ends
// the program when it closes.
#pragma once

#include "framework/DispatchDriver.h"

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
};

// The directory of the running executable (from /proc/self/exe), ending in
// "/"; empty when it cannot be read.
std::string programDirectoryOfExecutable();

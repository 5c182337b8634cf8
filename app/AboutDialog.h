// CAboutDialog: the About box (the program's icon, name and version, OK).
#pragma once

#include "framework/Dialog.h"

class CAboutDialog : public fw::Dialog {
public:
    CAboutDialog();
};

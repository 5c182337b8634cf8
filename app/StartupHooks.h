// Hooks for tests and for the screenshot script, off unless the environment
// asks for them. Once the main window is up:
//   SPLICORA_TEST_REPORT=1   prints programDirectory=, currentDirectory=,
//                            skin=applied|none, title=, firstVideo= and
//                            secondVideo= lines, raises the
//                            help command, and closes the window;
//   SPLICORA_SCREENSHOT=FILE writes a PNG of the main window and closes it.
// A message box shown meanwhile is printed to stderr and dismissed.
#pragma once

#include <QTimer>

class CMainDialog;

class StartupHooks {
public:
    explicit StartupHooks(CMainDialog& dialog);

private:
    void tick();
    CMainDialog& dialog_;
    QTimer timer_;
    QString report_;
    QString screenshot_;
    int settle_ = 0;
};

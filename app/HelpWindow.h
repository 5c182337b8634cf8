// The help page in a window of the program, for desktops that cannot open it
// themselves (no browser, no default program for HTML).
#pragma once

#include <QString>

class QWidget;

// Shows the page at `path` in a window owned by `owner` and answers it; the
// window closes and deletes itself like any other. A missing page is said so
// in the window.
QWidget* showHelpWindow(const QString& path, QWidget* owner);

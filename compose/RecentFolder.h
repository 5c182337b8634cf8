// The folder the page's open and save dialogs start in, remembered across
// runs in the program's settings file: the folder of the file the user chose
// last in either dialog; the first time (or when that folder is gone) the
// user's Videos folder, or home when there is none. Never the working
// folder, which is the program's own.
//
// The settings file is <XDG config>/splicora/settings.ini (by default
// ~/.config/splicora/settings.ini), found anew on every call.
#pragma once

#include <QString>

namespace recent_folder {

QString settingsPath();

// Where the next open or save dialog starts.
QString startFolder();

// Remembers the folder of `chosenFile` for the next dialog, in this run and the next.
void remember(const QString& chosenFile);

}  // namespace recent_folder

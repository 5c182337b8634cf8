// Opens a file with the desktop's default program for its type.
#pragma once

#include <QString>

namespace fw {

// Answers whether the desktop took the request; a missing file or no program
// for the type answers false and shows nothing.
// With SPLICORA_OPEN_LOG set to a file name the path is appended to that file
// instead, so a test can see what would have been opened.
bool ShellOpen(const QString& path);

}  // namespace fw

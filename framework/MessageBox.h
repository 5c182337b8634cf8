// The framework's message box: the program's caption, an OK button, no icon.
#pragma once

#include <QString>

namespace fw {

inline constexpr const char* kMessageBoxCaption = "Splicora";

// Shows `text` modally over the active window; answers IDOK.
int AfxMessageBox(const QString& text);

}  // namespace fw

// The framework's message box: the program's caption, an OK button, no icon.
#pragma once

#include <QString>

namespace fw {

inline constexpr const char* kMessageBoxCaption = "Splicora";

// Shows `text` modally over the active window; answers IDOK.
int AfxMessageBox(const QString& text);

// Asks `text` with two buttons labelled by what they do; answers IDYES for
// `yes`, IDNO for `no` (also when the box is closed without a choice).
int AfxQuestionBox(const QString& text, const QString& yes, const QString& no);

}  // namespace fw

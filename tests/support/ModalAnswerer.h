// Answers modal windows from the test while the code under test waits in
// their modal loops. A timer looks for the active modal window; each new one
// goes to the next queued handler, or, with none queued, a message box is
// recorded and closed with OK. Handlers run outside the timer's slot, so
// they may open nested modal windows themselves.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

namespace fake {

class ModalAnswerer {
public:
    ModalAnswerer();
    ~ModalAnswerer();

    // The next modal window that appears goes to `handler`.
    void next(std::function<void(QWidget*)> handler);
    // Texts of the message boxes closed with OK, oldest first.
    const std::vector<QString>& messages() const { return messages_; }
    int pending() const { return static_cast<int>(handlers_.size()); }

private:
    void tick();
    QTimer timer_;
    std::deque<std::function<void(QWidget*)>> handlers_;
    std::vector<QPointer<QWidget>> seen_;
    std::vector<QString> messages_;
};

// Closes a QMessageBox with its OK button, or a dialog with accept/reject.
void pressOk(QWidget* modal);
void pressCancel(QWidget* modal);
// Clicks the enabled push button labelled `text`; answers whether there was one.
bool pressButton(QWidget* modal, const QString& text);
// In a file dialog: goes to `directory`, types `name` into the name box and
// presses Open/Save, as a user would (the dialog may refuse or ask first).
void chooseFile(QWidget* fileDialog, const QString& directory, const QString& name);

}  // namespace fake

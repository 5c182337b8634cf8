/*
 * Polls every 5 ms for the active modal widget, so it keeps running inside the nested event loops
 * that modal windows start. Each window is handled once, tracked by guarded pointers, and its
 * handler is posted to run after the poll returns. The free functions close a window by the label
 * on its buttons, falling back to accept or reject.
 */
#include "ModalAnswerer.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace fake {

ModalAnswerer::ModalAnswerer() {
    timer_.setInterval(5);
    // Starts at once; it fires only while an event loop is running.
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

void ModalAnswerer::next(std::function<void(QWidget*)> handler) { handlers_.push_back(std::move(handler)); }

void ModalAnswerer::tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // A deleted window's QPointer is null, so a new window at a reused address is not mistaken for
    // it.
    for (const auto& seen : seen_)
        if (seen == modal) return;
    seen_.emplace_back(modal);
    QPointer<QWidget> target(modal);
    if (!handlers_.empty()) {
        auto handler = std::move(handlers_.front());
        handlers_.pop_front();
        // The window may be gone by the time the posted call runs, hence the guard.
        QTimer::singleShot(0, [target, handler] {
            if (target) handler(target);
        });
        return;
    }
    // With no handler queued, only message boxes are closed; any other modal window is left open.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        messages_.push_back(box->text());
        QTimer::singleShot(0, [target] {
            if (target) pressOk(target);
        });
    }
}

namespace {
// Mnemonic ampersands are removed, so "&OK" matches "OK"; disabled buttons never match.
QPushButton* buttonWithText(QWidget* modal, const QString& text) {
    for (auto* button : modal->findChildren<QPushButton*>())
        if (QString(button->text()).remove(QLatin1Char('&')) == text && button->isEnabled()) return button;
    return nullptr;
}
}  // namespace

void pressOk(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (auto* ok = box->button(QMessageBox::Ok)) ok->click();
        else box->accept();
    } else if (auto* ok = buttonWithText(modal, QStringLiteral("OK"))) {
        ok->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->accept();
    }
}

void pressCancel(QWidget* modal) {
    if (auto* cancel = buttonWithText(modal, QStringLiteral("Cancel"))) cancel->click();
    else if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

bool pressButton(QWidget* modal, const QString& text) {
    QPushButton* button = buttonWithText(modal, text);
    if (button) button->click();
    else if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();  // never left waiting
    return button != nullptr;
}

void chooseFile(QWidget* fileDialog, const QString& directory, const QString& name) {
    auto* fd = qobject_cast<QFileDialog*>(fileDialog);
    if (!fd) return;
    fd->setDirectory(directory);
    // Only Qt's own file dialog has this child; without it the name is not typed.
    if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(name);
    QMetaObject::invokeMethod(fd, "accept");
}

}  // namespace fake

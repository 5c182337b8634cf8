/*
 * Both boxes are parented to the active modal widget, else the active window, else nothing. They
 * block in exec until dismissed and show the fixed caption with no icon.
 */
#include "framework/MessageBox.h"

#include "framework/Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace fw {

int AfxMessageBox(const QString& text) {
    // The modal widget is tried first so that a box raised from inside a dialog stacks above that
    // dialog.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kMessageBoxCaption), text, QMessageBox::Ok, owner);
    box.exec();
    return IDOK;
}

int AfxQuestionBox(const QString& text, const QString& yes, const QString& no) {
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kMessageBoxCaption), text, QMessageBox::NoButton, owner);
    QAbstractButton* yesButton = box.addButton(yes, QMessageBox::YesRole);
    box.addButton(no, QMessageBox::NoRole);
    box.setDefaultButton(static_cast<QPushButton*>(yesButton));
    box.exec();
    // Every outcome other than clicking the yes button, including closing the box, answers IDNO.
    return box.clickedButton() == yesButton ? IDYES : IDNO;
}

}  // namespace fw

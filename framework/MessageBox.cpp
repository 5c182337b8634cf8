#include "framework/MessageBox.h"

#include "framework/Messages.h"

#include <QApplication>
#include <QMessageBox>

namespace fw {

int AfxMessageBox(const QString& text) {
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kMessageBoxCaption), text, QMessageBox::Ok,
                    owner);
    box.exec();
    return IDOK;
}

}  // namespace fw

// Not a test: starts the whole program offscreen, drops the first clip on
// the first row's "..." and the second clip on the second row's path box
// (through drag and drop events, as the window system delivers them), and
// takes a picture of the window; then types a frame rate the control
// refuses, presses Start Merge, names the movie and takes a picture of the
// "Save Fail" message over the window.
// Usage: compose_page_drop_shot FIRST SECOND OUTPUT-FOLDER DROP.png FAIL.png
// Exits non-zero when a step did not show what it should.
#include "app/ComposeApp.h"
#include "res/Resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include "PageWindow.h"

#include <cstdio>

namespace {

using page_window::item;
using page_window::text;

QWidget* mainWindow() { return page_window::mainWindow(res::IDC_PLAY); }

// Drags `file` over the middle of `over` and drops it, delivered as the
// window system does: to the widget under the pointer or its nearest parent
// that takes drops. Answers whether the drop was taken.
bool dropFile(QWidget* over, const QString& file) {
    QWidget* target = over;
    QPoint at = over->rect().center();
    while (!target->acceptDrops() && !target->isWindow()) {
        at = target->mapToParent(at);
        target = target->parentWidget();
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// The window with the message box drawn over its middle, as the user sees
// them. Offscreen windows have no frame, so a plain one with the box's
// caption is drawn around it, where the desktop would put its own.
QImage windowWithBox(QWidget* window, QWidget* box) {
    QImage picture = window->grab().toImage();
    const QPixmap boxPicture = box->grab();
    const int titleHeight = box->fontMetrics().height() + 8;
    const QRect content((picture.width() - boxPicture.width()) / 2, (picture.height() - boxPicture.height()) / 2,
                        boxPicture.width(), boxPicture.height());
    const QRect frame = content.adjusted(-1, -titleHeight, 1, 1);
    QPainter painter(&picture);
    painter.fillRect(frame, QColor(60, 60, 60));
    painter.setPen(Qt::white);
    painter.drawText(frame.adjusted(8, 0, 0, 0).topLeft() + QPoint(0, titleHeight - 6), box->windowTitle());
    painter.drawPixmap(content.topLeft(), boxPicture);
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Splicora"));
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s FIRST SECOND OUTPUT-FOLDER DROP.png FAIL.png\n", argv[0]);
        return 2;
    }
    const QString first = QFileInfo(argv[1]).absoluteFilePath(), second = QFileInfo(argv[2]).absoluteFilePath();
    const QString movie = QFileInfo(QString::fromLocal8Bit(argv[3]) + "/joined.avi").absoluteFilePath();
    const QString dropShot = argv[4], failShot = argv[5];

    int status = 0;
    int tick = 0;
    bool failShown = false;
    QTimer driver;
    driver.setInterval(100);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* window = mainWindow();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            std::printf("save dialog proposes %s\n", qPrintable(dialog->selectedFiles().value(0)));
            if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
            dialog->selectFile(movie);
            QMetaObject::invokeMethod(dialog, "accept");
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            std::printf("message box: %s\n", qPrintable(box->text().replace('\n', " / ")));
            if (!box->text().startsWith("Save Fail\n")) status = 1;
            if (window && !windowWithBox(window, box).save(failShot)) status = 1;
            failShown = true;
            box->accept();
            return;
        }
        if (!window || (modal && modal != window)) return;  // the main window itself runs modally
        switch (++tick) {
        case 3:
            if (!dropFile(item(window, res::IDC_BROWSE_FIRST_VIDEO), first)) status = 1;
            break;
        case 6:
            if (!dropFile(item(window, res::IDC_SECOND_VIDEO_PATH), second)) status = 1;
            break;
        case 9:
            if (text(window, res::IDC_SECOND_VIDEO_PATH) != second ||
                text(window, res::IDC_FIRST_VIDEO_PATH) != first) {
                std::fprintf(stderr, "the drops did not fill the rows\n");
                status = 1;
            }
            if (!window->grab().save(dropShot)) status = 1;
            std::printf("%s: second row %s, %s to %s\n", qPrintable(dropShot),
                        qPrintable(text(window, res::IDC_SECOND_VIDEO_PATH)),
                        qPrintable(text(window, res::IDC_SECOND_VIDEO_START)),
                        qPrintable(text(window, res::IDC_SECOND_VIDEO_END)));
            break;
        case 10:
            // A frame rate the control refuses when the save starts.
            if (auto* rate = qobject_cast<QLineEdit*>(item(window, res::IDC_FRAME_RATE))) rate->setText("500");
            QTimer::singleShot(0, [window] {
                if (auto* merge = qobject_cast<QAbstractButton*>(item(window, res::IDC_START_MERGE))) merge->click();
            });
            break;
        case 20:
            if (!failShown) {
                std::fprintf(stderr, "no \"Save Fail\" was shown\n");
                status = 1;
            }
            window->close();
            driver.stop();
            break;
        }
    });
    driver.start();

    CComposeApp app;
    app.InitInstance();
    SkinEngine.ReleaseDispatch();
    return status;
}

// Not a test: starts the whole program offscreen, chooses two clips with the
// page's own browse buttons (answering the file dialogs), presses PLAY and
// takes two pictures of the window a second apart, so the picture in the
// control's frame and the counting current time can be looked at.
// Usage: compose_page_preview_shot FIRST SECOND EARLY.png LATE.png
// Prints the current-time box of each picture; exits non-zero when the
// preview did not run or the time did not move.
#include "app/ComposeApp.h"
#include "res/Resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

QWidget* item(QWidget* window, int id) {
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->property("fwItemId").toInt() == id) return w;
    return nullptr;
}

QWidget* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && item(w, res::IDC_PLAY)) return w;
    return nullptr;
}

QString text(QWidget* window, int id) {
    auto* edit = qobject_cast<QLineEdit*>(item(window, id));
    return edit ? edit->text() : QString();
}

// Clicks outside the caller's slot, so a modal window it opens does not
// hold up the driver.
void clickLater(QWidget* window, int id) {
    QTimer::singleShot(0, [window, id] {
        if (auto* button = qobject_cast<QAbstractButton*>(item(window, id))) button->click();
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Splicora"));
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FIRST SECOND EARLY.png LATE.png\n", argv[0]);
        return 2;
    }
    const QString clips[] = {QFileInfo(argv[1]).absoluteFilePath(), QFileInfo(argv[2]).absoluteFilePath()};
    const QString shots[] = {argv[3], argv[4]};

    int status = 0;
    int tick = 0, chosen = 0;
    QString times[2];
    QTimer driver;
    driver.setInterval(100);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && chosen < 2) {
            if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
            dialog->selectFile(clips[chosen++]);
            QMetaObject::invokeMethod(dialog, "accept");
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            std::fprintf(stderr, "message box: %s\n", qPrintable(box->text()));
            box->accept();
            status = 1;
            return;
        }
        QWidget* window = mainWindow();
        if (!window || (modal && modal != window)) return;  // the main window itself runs modally
        switch (++tick) {
        case 3: clickLater(window, res::IDC_BROWSE_FIRST_VIDEO); break;
        case 8: clickLater(window, res::IDC_BROWSE_SECOND_VIDEO); break;
        case 13: clickLater(window, res::IDC_PLAY); break;
        case 25:  // 1.2 s into the preview
        case 35:  // one second later
        {
            const int i = tick == 25 ? 0 : 1;
            times[i] = text(window, res::IDC_CURRENT_TIME);
            if (!window->grab().save(shots[i])) status = 1;
            std::printf("%s: current time %s\n", qPrintable(shots[i]), qPrintable(times[i]));
            break;
        }
        case 36:
            if (times[0] == times[1] || times[1].toDouble() <= 0) {
                std::fprintf(stderr, "the current time did not move\n");
                status = 1;
            }
            clickLater(window, res::IDC_STOP);
            break;
        case 38:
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

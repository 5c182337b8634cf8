// Not a test: starts the whole program offscreen, chooses two clips with the
// page's own browse buttons (answering the file dialogs), presses PLAY and
// takes two pictures of the window a second apart, so the picture in the
// control's frame and the counting current time can be looked at. With a
// third picture named, it then pauses, types 7 into "Current Time", presses
// Enter and takes the paused preview moved there. With three more pictures
// named it also takes the poster (both clips chosen, before PLAY), the
// position slider held mid-drag with its picture, and the picture kept after STOP.
// Usage: compose_page_preview_shot FIRST SECOND EARLY.png LATE.png [SEEK.png [POSTER.png DRAG.png STOPPED.png]]
// Prints the current-time box of each picture; exits non-zero when the
// preview did not run, the time did not move or the seek did not show 7.00.
#include "app/ComposeApp.h"
#include "res/Resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include "PageWindow.h"

#include <cstdio>

namespace {

using page_window::item;
using page_window::text;

QWidget* mainWindow() { return page_window::mainWindow(res::IDC_PLAY); }

// Clicks outside the caller's slot, so a modal window it opens does not
// hold up the driver.
void clickLater(QWidget* window, int id) {
    QTimer::singleShot(0, [window, id] {
        if (auto* button = qobject_cast<QAbstractButton*>(item(window, id))) button->click();
    });
}

QSlider* positionSlider(QWidget* window) { return window->findChild<QSlider*>(QStringLiteral("positionSlider")); }

QPoint knobCentre(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum(), option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// A hand on the slider: press, move or release at `at` (slider coordinates).
void mouse(QSlider* slider, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(slider->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(slider, &event);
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
    const QString seekShot = argc > 5 ? QString(argv[5]) : QString();
    const bool slidesToo = argc > 8;
    const QString posterShot = slidesToo ? QString(argv[6]) : QString();
    const QString dragShot = slidesToo ? QString(argv[7]) : QString();
    const QString stoppedShot = slidesToo ? QString(argv[8]) : QString();
    QPoint dragAt;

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
        case 12:
            // Both clips chosen, nothing played yet: the movie's first picture.
            if (slidesToo && !window->grab().save(posterShot)) status = 1;
            break;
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
            clickLater(window, seekShot.isEmpty() ? res::IDC_STOP : res::IDC_PAUSE);
            break;
        case 38:
            if (seekShot.isEmpty()) {
                window->close();
                driver.stop();
                break;
            }
            // Paused: type a time into "Current Time" and press Enter, as a user does.
            if (auto* box = qobject_cast<QLineEdit*>(item(window, res::IDC_CURRENT_TIME))) {
                box->setFocus();
                box->setText(QStringLiteral("7"));
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(box, &press);
            }
            break;
        case 46: {  // 0.8 s after the seek, still paused
            const QString time = text(window, res::IDC_CURRENT_TIME);
            if (!window->grab().save(seekShot)) status = 1;
            std::printf("%s: current time %s\n", qPrintable(seekShot), qPrintable(time));
            if (time != QStringLiteral("7.00")) {
                std::fprintf(stderr, "the paused preview did not move to 7.00\n");
                status = 1;
            }
            if (!slidesToo) clickLater(window, res::IDC_STOP);
            break;
        }
        case 47:
        case 48:
        case 49:
        case 50:
        case 51:
        case 52:
        case 53: {
            // Still paused: the knob taken and dragged right a step each tick.
            if (!slidesToo) break;
            QSlider* slider = positionSlider(window);
            if (!slider) {
                std::fprintf(stderr, "no position slider\n");
                status = 1;
                break;
            }
            if (tick == 47) {
                dragAt = knobCentre(slider);
                mouse(slider, QEvent::MouseButtonPress, dragAt);
            } else {
                dragAt.rx() -= slider->width() / 14;
                mouse(slider, QEvent::MouseMove, dragAt);
            }
            break;
        }
        case 56: {
            if (!slidesToo) break;
            const QString time = text(window, res::IDC_CURRENT_TIME);
            if (!window->grab().save(dragShot)) status = 1;
            std::printf("%s: current time %s\n", qPrintable(dragShot), qPrintable(time));
            if (time.toDouble() >= 7.0 || time.toDouble() <= 0.5) {
                std::fprintf(stderr, "the drag did not move the preview back\n");
                status = 1;
            }
            mouse(positionSlider(window), QEvent::MouseButtonRelease, dragAt);
            clickLater(window, res::IDC_STOP);
            break;
        }
        case 60:
            if (slidesToo && !window->grab().save(stoppedShot)) status = 1;
            window->close();
            driver.stop();
            break;
        }
        if (!slidesToo && tick == 48) {
            window->close();
            driver.stop();
        }
    });
    driver.start();

    CComposeApp app;
    app.InitInstance();
    SkinEngine.ReleaseDispatch();
    return status;
}

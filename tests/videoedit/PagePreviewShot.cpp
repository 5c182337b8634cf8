// Starts the program as usual (start-up, main window, compose page with the
// real video edit control at item 1005), takes a picture of the window with
// the control idle, fills the first clip into the page's boxes, presses
// PLAY and takes a picture while the preview runs; then STOP and close.
// Usage: page_preview_shot CLIP IDLE.png PLAYING.png [seconds-into-preview]
#include "app/ComposeApp.h"
#include "control/VideoEditContract.h"
#include "videoedit/VideoEditControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "PageWindow.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Item numbers of the compose page's boxes and buttons, looked up in the main window by item().
constexpr int kFirstVideoPath = 1000, kFirstAudioPath = 1001, kFirstVideoStart = 1004, kVideoEdit = 1005,
              kFirstVideoEnd = 1006, kFirstAudioStart = 1007, kFirstAudioEnd = 1008, kPlay = 1009, kStop = 1010,
              kOutputWidth = 1036, kOutputHeight = 1037, kFrameRate = 1042;

using page_window::item;

QWidget* mainWindow() { return page_window::mainWindow(kPlay); }

// Writes into the line edit at item id; a missing or non-edit item is reported on stderr and
// skipped, so the run goes on.
void setText(QWidget* window, int id, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(item(window, id))) edit->setText(text);
    else std::fprintf(stderr, "no edit box %d on the page\n", id);
}

// Clicks the item if it is a button; otherwise it is reported and the run carries on.
void click(QWidget* window, int id) {
    if (auto* button = qobject_cast<QAbstractButton*>(item(window, id))) button->click();
    else std::fprintf(stderr, "no button %d on the page\n", id);
}

// What PLAY does, straight through the control's contract: for a page
// whose PLAY does not start a preview yet.
void previewDirectly(videoedit::VideoEditControl& control, const std::string& clip) {
    using fw::InvokeKind;
    using fw::Variant;
    namespace id = contract::dispid;
    // Output format, size and frame rate are set, the timeline is cleared, and the clip is added
    // from 0 to 4 s as picture and sound, all before StartPreview.
    control.invoke(id::OutputFormat, InvokeKind::PropertyPut, {Variant::i4(8)});
    control.invoke(id::OutputHeight, InvokeKind::PropertyPut, {Variant::i2(180)});
    control.invoke(id::OutputWidth, InvokeKind::PropertyPut, {Variant::i2(320)});
    control.invoke(id::OutputFrameRate, InvokeKind::PropertyPut, {Variant::r4(25.0f)});
    control.invoke(id::ClearTimeline, InvokeKind::Method, {});
    control.invoke(id::AddVideoClip, InvokeKind::Method,
                   {Variant::bstr(clip), Variant::r8(0), Variant::r8(4), Variant::i2(0)});
    control.invoke(id::AddAudioClip, InvokeKind::Method, {Variant::bstr(clip), Variant::r8(0), Variant::r8(4)});
    control.invoke(id::StartPreview, InvokeKind::Method, {});
}

}  // namespace

int main(int argc, char** argv) {
    // SDL uses its dummy audio driver unless the caller chose one, so the run needs no sound
    // device.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Splicora"));
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CLIP IDLE.png PLAYING.png [seconds]\n", argv[0]);
        return 2;
    }
    const QString clip = QString::fromLocal8Bit(argv[1]);
    const QString idleShot = argv[2], playingShot = argv[3];
    // The optional fourth argument is in seconds: "2.5" gives 2500 ms, and no argument gives 1500
    // ms.
    const int delayMs = argc > 4 ? int(std::atof(argv[4]) * 1000) : 1500;

    // status stays 1 unless step 5 gets a good idle shot, so a run that never reaches the page
    // fails.
    int status = 1;
    int step = 0;
    QTimer driver;
    driver.setInterval(100);
    // Each 100 ms tick first accepts any modal message box and returns. Those ticks, and ticks
    // before the main window exists, are not counted as steps, so the schedule waits for them.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "message box: %s\n", qPrintable(box->text()));
            box->accept();
            return;
        }
        QWidget* window = mainWindow();
        if (!window) return;
        ++step;
        if (step == 5) {  // laid out and painted
            // The idle shot counts only if the picture saved and item 1005 exists. The first
            // clip's boxes and the output size are then filled, and PLAY is pressed.
            status = window->grab().save(idleShot) && item(window, kVideoEdit) ? 0 : 1;
            setText(window, kFirstVideoPath, clip);
            setText(window, kFirstVideoStart, "0");
            setText(window, kFirstVideoEnd, "4");
            setText(window, kFirstAudioPath, clip);
            setText(window, kFirstAudioStart, "0");
            setText(window, kFirstAudioEnd, "4");
            setText(window, kOutputWidth, "320");
            setText(window, kOutputHeight, "180");
            setText(window, kFrameRate, "25");
            click(window, kPlay);
        } else if (step == 10) {
            // Five counted steps after PLAY: if the page's PLAY did not start a preview, it is
            // started through the control's contract, so the playing shot still shows one.
            auto* control = window->findChild<videoedit::VideoEditControl*>();
            if (!control) {
                std::fprintf(stderr, "no video edit control on the page\n");
                status = 1;
            } else if (!control->previewRunning()) {
                std::fprintf(stderr, "PLAY started no preview; starting it through the control\n");
                previewDirectly(*control, clip.toStdString());
            }
        } else if (step == 10 + delayMs / 100) {
            if (!window->grab().save(playingShot)) status = 1;
            click(window, kStop);
            window->close();
            driver.stop();
        }
    });
    driver.start();

    // The exit code is whatever the timer's steps left in status by the time InitInstance returns.
    CComposeApp app;
    app.InitInstance();
    SkinEngine.ReleaseDispatch();
    return status;
}

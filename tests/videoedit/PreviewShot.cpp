// Shows the video edit control alone in a small window, takes a picture of
// it idle, starts a preview of a clip and takes a picture while it plays.
// Usage: videoedit_preview_shot CLIP IDLE.png PLAYING.png [seconds-into-preview]
#include "VideoEditControl.h"

#include "control/VideoEditContract.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

// Builds a small window around the video edit control, composes a one-clip timeline through the
// control's automation calls, then saves two grabs of the window from timers: one before the
// preview starts and one taken delayMs after it starts. The output size is set from the clip's own
// width and height, so the movie has the clip's size. An automation error while composing ends the
// program with exit code 1. A failed image save sets the exit status to 1, but the run still
// finishes and stops playback.
int main(int argc, char** argv) {
    // Uses SDL's dummy driver only when the environment names none, and sets it before the
    // application and control exist.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CLIP IDLE.png PLAYING.png [seconds]\n", argv[0]);
        return 2;
    }
    const std::string clip = argv[1];
    const QString idleShot = argv[2], playingShot = argv[3];
    // The optional fourth argument is in seconds and becomes milliseconds, so "2.5" gives 2500.
    // Text that is not a number gives 0, and with no fourth argument the wait is 1200 ms.
    const int delayMs = argc > 4 ? int(std::atof(argv[4]) * 1000) : 1200;

    QWidget window;
    window.setWindowTitle("Video edit control");
    auto* layout = new QVBoxLayout(&window);
    videoedit::VideoEditControl control(&window);
    layout->addWidget(&control);
    window.resize(360, 280);
    window.show();

    using fw::InvokeKind;
    using fw::Variant;
    namespace id = contract::dispid;
    try {
        // The duration in seconds becomes the clip's end below, so the whole clip is added as both
        // picture and sound.
        const double duration = control.invoke(id::GetMediaDuration, InvokeKind::Method, {Variant::bstr(clip)}).toR8();
        const auto width = control.invoke(id::GetVideoWidth, InvokeKind::Method, {Variant::bstr(clip)});
        const auto height = control.invoke(id::GetVideoHeight, InvokeKind::Method, {Variant::bstr(clip)});
        // The Variants from the width and height probes are written back unchanged as the output
        // size.
        control.invoke(id::OutputWidth, InvokeKind::PropertyPut, {width});
        control.invoke(id::OutputHeight, InvokeKind::PropertyPut, {height});
        control.invoke(id::OutputFrameRate, InvokeKind::PropertyPut, {Variant::r4(25.0f)});
        control.invoke(id::AddVideoClip, InvokeKind::Method,
                       {Variant::bstr(clip), Variant::r8(0), Variant::r8(duration), Variant::i2(0)});
        control.invoke(id::AddAudioClip, InvokeKind::Method,
                       {Variant::bstr(clip), Variant::r8(0), Variant::r8(duration)});
    } catch (const fw::AutomationError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    // Stays 0 unless one of the two grabs cannot be saved.
    int status = 0;
    // The 300 ms delay leaves time for the shown window to paint before the idle grab. The
    // by-reference captures are valid because app.exec() below blocks until app.quit().
    QTimer::singleShot(300, &window, [&] {
        if (!window.grab().save(idleShot)) status = 1;
        control.invoke(id::StartPreview, InvokeKind::Method, {});
        // This timer is counted from StartPreview, so the playing grab shows the preview delayMs
        // into its run.
        QTimer::singleShot(delayMs, &window, [&] {
            if (!window.grab().save(playingShot)) status = 1;
            // Playback is stopped before the loop ends and the control is destroyed.
            control.invoke(id::StopPlayback, InvokeKind::Method, {});
            app.quit();
        });
    });
    app.exec();
    return status;
}

// Not a test: pictures of the About box and of the progress window of a
// merge 40 % done after 12 s, for scripts/screenshot-dialogs.sh.
// Usage: app_dialog_shot ABOUT.png PROGRESS.png
// Exits non-zero when a picture could not be taken.
#include "app/AboutDialog.h"
#include "compose/ProgressDialog.h"
#include "framework/Dialog.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>

namespace {

// Runs `dialog` modally, lets `prepare` act inside its loop, saves a picture
// of its window to `file` and closes it. Answers whether the picture was saved.
bool shoot(fw::Dialog& dialog, const QString& file, const std::function<void()>& prepare = {}) {
    bool saved = false;
    QTimer::singleShot(300, [&] {
        if (prepare) prepare();
        QTimer::singleShot(200, [&] {
            if (QWidget* window = dialog.GetSafeHwnd()) {
                saved = window->grab().save(file, "PNG");
                window->close();
                dialog.EndDialog(fw::IDCANCEL);
            }
        });
    });
    dialog.DoModal();
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(file));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: app_dialog_shot ABOUT.png PROGRESS.png\n");
        return 2;
    }
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
    CAboutDialog about;
    const bool aboutSaved = shoot(about, QString::fromLocal8Bit(argv[1]));
    CProgressDialog progress;
    progress.setOutputName(QStringLiteral("holiday-joined.mp4"));
    progress.elapsedMs = [] { return int64_t(12000); };
    const bool progressSaved = shoot(progress, QString::fromLocal8Bit(argv[2]),
                                     [&progress] { progress.SendMessage(WM_PROGRESS_UPDATE, 40, 100); });
    return aboutSaved && progressSaved ? 0 : 1;
}

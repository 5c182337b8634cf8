// The compose page with the real video edit control at item 1005: black in
// its frame before anything plays, the picture and a rising current time
// after PLAY, black again after STOP.
#include "VideoEditControl.h"

#include "Fixtures.h"
#include "compose/ComposePage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace {

constexpr int kFirstVideoPath = 1000, kFirstAudioPath = 1001, kFirstVideoStart = 1004, kVideoEdit = 1005,
              kFirstVideoEnd = 1006, kFirstAudioStart = 1007, kFirstAudioEnd = 1008, kPlay = 1009, kStop = 1010,
              kCurrentTime = 1012, kOutputWidth = 1036, kOutputHeight = 1037, kFrameRate = 1042;

bool isBlack(const QColor& c) { return c.red() < 24 && c.green() < 24 && c.blue() < 24; }
bool isRed(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }

}  // namespace

class PageWithControlTest : public QObject {
    Q_OBJECT

private slots:
    void pagePlaysInTheControlsWindow() {
        videoedit::registerVideoEditControl(fw::ControlFactory::instance());
        const std::string clip = fixtures::make(
            "page_red.mp4", "-f lavfi -i color=c=0xe02020:s=160x120:r=25:d=3 -f lavfi -i sine=f=440:r=48000:d=3"
                            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");

        // Any message box is a failure of the page or the control; note it and close it.
        QStringList boxes;
        QTimer boxWatch;
        connect(&boxWatch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->accept();
            }
        });
        boxWatch.start(50);

        QWidget host;
        host.resize(800, 720);
        CComposePage page;
        QVERIFY(page.Create(&host));
        host.show();
        QWidget* site = page.GetDlgItem(kVideoEdit);
        QVERIFY(site);
        auto* control = site->findChild<videoedit::VideoEditControl*>();
        QVERIFY2(control, "item 1005 holds no video edit control");
        QTest::qWait(100);
        const auto pixel = [&](int x, int y) { return control->grab().toImage().pixelColor(x, y); };
        const int cx = control->width() / 2, cy = control->height() / 2;
        QVERIFY(isBlack(pixel(cx, cy)));
        QVERIFY(!isBlack(pixel(0, cy)));  // the thin frame

        const auto set = [&](int id, const QString& text) {
            auto* edit = qobject_cast<QLineEdit*>(page.GetDlgItem(id));
            QVERIFY(edit);
            edit->setText(text);
        };
        set(kFirstVideoPath, QString::fromStdString(clip));
        set(kFirstVideoStart, "0");
        set(kFirstVideoEnd, "3");
        set(kFirstAudioPath, QString::fromStdString(clip));
        set(kFirstAudioStart, "0");
        set(kFirstAudioEnd, "3");
        set(kOutputWidth, "160");
        set(kOutputHeight, "120");
        set(kFrameRate, "25");
        qobject_cast<QAbstractButton*>(page.GetDlgItem(kPlay))->click();

        QTRY_VERIFY_WITH_TIMEOUT(isRed(pixel(cx, cy)), 5000);
        auto* currentTime = qobject_cast<QLineEdit*>(page.GetDlgItem(kCurrentTime));
        QVERIFY(currentTime);
        QTRY_VERIFY_WITH_TIMEOUT(currentTime->text().toDouble() > 0.3, 5000);

        qobject_cast<QAbstractButton*>(page.GetDlgItem(kStop))->click();
        QVERIFY(!control->previewRunning());
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(pixel(cx, cy)), 2000);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(" | ")));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PageWithControlTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PageWithControlTest.moc"

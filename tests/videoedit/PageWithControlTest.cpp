// The compose page with the real video edit control at item 1005: black in
// its frame before anything plays, the picture and a rising current time
// after PLAY, black again after STOP; Enter in "Current Time" moves the
// preview, playing or paused.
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
              kPause = 1011, kCurrentTime = 1012, kOutputWidth = 1036, kOutputHeight = 1037, kFrameRate = 1042;

bool isBlack(const QColor& c) { return c.red() < 24 && c.green() < 24 && c.blue() < 24; }
bool isRed(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool isBlue(const QColor& c) { return c.blue() > 150 && c.green() < 90 && c.red() < 90; }

// Notes the text of every message box and closes it.
class BoxWatch {
public:
    BoxWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        timer_.start(50);
    }
    QStringList texts;

private:
    QTimer timer_;
};

}  // namespace

class PageWithControlTest : public QObject {
    Q_OBJECT

private slots:
    void pagePlaysInTheControlsWindow() {
        videoedit::registerVideoEditControl(fw::ControlFactory::instance());
        const std::string clip =
            fixtures::make("page_red.mp4",
                           "-f lavfi -i color=c=0xe02020:s=160x120:r=25:d=3 -f lavfi -i sine=f=440:r=48000:d=3"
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
        QTest::qWait(200);
        QVERIFY(isRed(pixel(cx, cy)));  // the picture where it stopped stays
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(" | ")));
    }

    // Enter in "Current Time" during a preview moves it there; bad text or a
    // time outside the movie gets a message and moves nothing.
    void enterInCurrentTimeMovesThePreview() {
        videoedit::registerVideoEditControl(fw::ControlFactory::instance());
        // One second of red, then one of blue.
        const std::string clip = fixtures::make(
            "page_red_blue.mp4",
            "-f lavfi -i color=c=0xe02020:s=160x120:r=25:d=1 -f lavfi -i color=c=0x2020e0:s=160x120:r=25:d=1"
            " -f lavfi -i sine=f=440:r=48000:d=2 -filter_complex [0:v][1:v]concat=n=2:v=1[v]"
            " -map [v] -map 2:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
        BoxWatch boxes;
        QWidget host;
        host.resize(800, 720);
        CComposePage page;
        QVERIFY(page.Create(&host));
        host.show();
        auto* control = page.GetDlgItem(kVideoEdit)->findChild<videoedit::VideoEditControl*>();
        QVERIFY(control);
        const auto colour = [&] {
            return control->grab().toImage().pixelColor(control->width() / 2, control->height() / 2);
        };
        const auto set = [&](int id, const QString& text) {
            qobject_cast<QLineEdit*>(page.GetDlgItem(id))->setText(text);
        };
        const auto click = [&](int id) { qobject_cast<QAbstractButton*>(page.GetDlgItem(id))->click(); };
        auto* currentTime = qobject_cast<QLineEdit*>(page.GetDlgItem(kCurrentTime));
        const auto enter = [&](const QString& text) {
            currentTime->setFocus();
            currentTime->setText(text);
            QTest::keyClick(currentTime, Qt::Key_Return);
        };
        set(kFirstVideoPath, QString::fromStdString(clip));
        set(kFirstVideoStart, "0");
        set(kFirstVideoEnd, "2");
        set(kOutputWidth, "160");
        set(kOutputHeight, "120");
        set(kFrameRate, "25");

        enter("1.5");  // nothing plays: nothing to move, nothing said
        QTest::qWait(200);
        QVERIFY(!control->previewRunning());
        QVERIFY(boxes.texts.isEmpty());

        click(kPlay);
        QTRY_VERIFY_WITH_TIMEOUT(isRed(colour()), 5000);
        click(kPause);
        QTest::qWait(200);

        struct Step {
            const char* text;
            bool blue;            // the picture after it
            const char* shown;    // the box afterwards, from the position report; null: as typed
            const char* message;  // part of the message box's text; null: none
        };
        const Step steps[] = {
            {"1.5", true, "1.50", nullptr},
            {" 0.25 ", false, "0.25", nullptr},  // backwards; blanks around a number are fine
            {"1.2s", false, nullptr, "Please enter a number."},
            {"2.5", false, nullptr, "outside the movie"},
            {"-1", false, nullptr, "outside the movie"},
        };
        for (const Step& step : steps) {
            boxes.texts.clear();
            enter(step.text);
            if (step.shown) QTRY_COMPARE_WITH_TIMEOUT(currentTime->text(), QString(step.shown), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(step.blue ? isBlue(colour()) : isRed(colour()), 5000);
            if (step.message) {
                QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 3000);
                QVERIFY2(boxes.texts[0].contains(step.message), qPrintable(boxes.texts[0]));
                QCOMPARE(currentTime->text(), QString(step.text));  // the typed text stays for correcting
            } else {
                QTest::qWait(100);
                QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(" | ")));
            }
            QVERIFY(control->previewRunning());
            QCOMPARE(page.m_transportState, std::string("PAUSE"));  // a seek keeps the preview paused
        }
        QTest::qWait(300);
        QCOMPARE(currentTime->text(), QString("-1"));  // still paused: no position report overwrites it

        click(kPlay);  // resumes, then a seek while playing
        enter("1.2");
        QTRY_VERIFY_WITH_TIMEOUT(isBlue(colour()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(currentTime->text().toDouble() >= 1.2, 5000);
        click(kStop);
        QVERIFY(!control->previewRunning());
    }

    // A frame rate the preview refuses: PLAY says why, in words that stay
    // until they are read (the reason the control paints is wiped by the
    // transport reset that follows).
    void playRefusedSaysWhy() {
        videoedit::registerVideoEditControl(fw::ControlFactory::instance());
        const std::string clip =
            fixtures::make("page_red.mp4",
                           "-f lavfi -i color=c=0xe02020:s=160x120:r=25:d=3 -f lavfi -i sine=f=440:r=48000:d=3"
                           " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
        BoxWatch boxes;
        QWidget host;
        host.resize(800, 720);
        CComposePage page;
        QVERIFY(page.Create(&host));
        host.show();
        auto* control = page.GetDlgItem(kVideoEdit)->findChild<videoedit::VideoEditControl*>();
        QVERIFY(control);
        const auto set = [&](int id, const QString& text) {
            qobject_cast<QLineEdit*>(page.GetDlgItem(id))->setText(text);
        };
        set(kFirstVideoPath, QString::fromStdString(clip));
        set(kFirstVideoStart, "0");
        set(kFirstVideoEnd, "2");
        set(kOutputWidth, "160");
        set(kOutputHeight, "120");
        set(kFrameRate, "0");
        qobject_cast<QAbstractButton*>(page.GetDlgItem(kPlay))->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 5000);
        QVERIFY2(boxes.texts[0].startsWith("The preview cannot play:\n"), qPrintable(boxes.texts[0]));
        QVERIFY2(boxes.texts[0].contains("frame rate"), qPrintable(boxes.texts[0]));
        QCOMPARE(page.m_transportState, std::string("STOP"));
        QVERIFY(!control->previewRunning());
        QTest::qWait(200);
        QCOMPARE(boxes.texts.size(), 1);  // said once; the refused run's completion is not taken for a save's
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

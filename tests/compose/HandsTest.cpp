// What a person's hands do on the page while a preview plays: typing a time
// at a person's pace while the position runs, Enter and Escape. Runs on the
// offscreen platform and again under a real X server (see CMakeLists).
#include "HandlerFixture.h"

#include <QApplication>
#include <QTest>

using namespace pagetest;
using namespace res;

namespace {

// One key per 150 ms, as a person types.
constexpr int kKeyPauseMs = 150;

class Hands : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        host.activateWindow();
        QApplication::setActiveWindow(&host);
        box = qobject_cast<QLineEdit*>(page.GetDlgItem(IDC_CURRENT_TIME));
        ASSERT_NE(box, nullptr);
        setTransport("PLAY");
        // The control reports the position about ten times a second.
        QObject::connect(&ticks, &QTimer::timeout, [this] {
            position += 0.1;
            fake->fire(event::OnPositionChanged, {fw::Variant::r8(position)});
        });
        ticks.start(100);
        QTest::qWait(250);
    }

    // Clicks into the box, selects its text and types `text` key by key.
    void typeSlowly(const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        box->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        for (QChar c : text) {
            QTest::keyClick(box, c.toLatin1());
            QTest::qWait(kKeyPauseMs);
        }
    }

    QTimer ticks;
    double position = 2.0;
    QLineEdit* box = nullptr;
};

TEST_F(Hands, ATimeTypedWhilePlayingSurvivesThePositionAndEnterSeeksToIt) {
    typeSlowly(QStringLiteral("9.5"));
    EXPECT_EQ(box->text(), "9.5") << "the position overwrote what was being typed";
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(fake->callsOf(dispid::SeekPreview), Log{"SeekPreview(VT_R8 9.5)"});
    // After the seek the box follows the position again.
    QTest::qWait(250);
    EXPECT_NE(box->text(), "9.5");
    EXPECT_EQ(box->text(), QString::asprintf("%.2f", position));
}

TEST_F(Hands, EscapeGivesTheBoxBackToThePosition) {
    typeSlowly(QStringLiteral("7"));
    EXPECT_EQ(box->text(), "7");
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(box->text(), QString::asprintf("%.2f", position)) << "Escape must show the position at once";
    QTest::qWait(250);
    EXPECT_EQ(box->text(), QString::asprintf("%.2f", position));
    EXPECT_TRUE(fake->callsOf(dispid::SeekPreview).empty());
}

TEST_F(Hands, AFocusedBoxThatWasNotEditedKeepsFollowingThePosition) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    box->setFocus(Qt::MouseFocusReason);
    const QString before = box->text();
    QTest::qWait(350);
    EXPECT_NE(box->text(), before);
    EXPECT_EQ(box->text(), QString::asprintf("%.2f", position));
}

// Space plays and pauses from anywhere on the page but a box, where it is a space.
TEST_F(Hands, SpacePlaysPausesAndResumesOutsideTheBoxes) {
    page.ResetTransport();
    page.m_firstVideoPath = "a.mp4", page.m_firstVideoEnd = 2;
    page.m_outputWidth = 160, page.m_outputHeight = 120, page.m_frameRate = 25;
    page.UpdateData(false);
    QWidget* play = page.GetDlgItem(IDC_PLAY);
    play->setFocus(Qt::TabFocusReason);
    const struct {
        int member;
        std::string state;
    } presses[] = {{dispid::StartPreview, "PLAY"},
                   {dispid::PausePlayback, "PAUSE"},
                   {dispid::ResumePlayback, "PAUSE"},
                   {dispid::PausePlayback, "PAUSE"}};
    for (const auto& press : presses) {
        fake->clearLog();
        QTest::keyClick(play, Qt::Key_Space);
        EXPECT_EQ(fake->callsOf(press.member).size(), 1u) << fake::nameOf(press.member);
        EXPECT_EQ(page.m_transportState, press.state);
    }
    // In a box, Space is typed.
    QLineEdit* end = qobject_cast<QLineEdit*>(page.GetDlgItem(IDC_FIRST_VIDEO_END));
    end->setFocus(Qt::MouseFocusReason);
    fake->clearLog();
    QTest::keyClick(end, Qt::Key_Space);
    EXPECT_TRUE(end->text().contains(' '));
    EXPECT_TRUE(fake->callsOf(dispid::ResumePlayback).empty());
    EXPECT_TRUE(fake->callsOf(dispid::PausePlayback).empty());
}

}  // namespace

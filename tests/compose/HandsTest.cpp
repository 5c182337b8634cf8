// What a person's hands do on the page while a preview plays: typing a time
// at a person's pace while the position runs, Enter and Escape. Runs on the
// offscreen platform and again under a real X server (see CMakeLists).
#include "HandlerFixture.h"

#include <QApplication>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <cstdlib>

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

namespace {

// The position slider under the picture, moved by a hand: it follows the
// preview's position, and a drag seeks at every step it passes, playing or
// paused, while the position leaves the held knob alone.
class Slider : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        slider = page.positionSlider();
        ASSERT_NE(slider, nullptr);
        page.m_firstVideoPath = "a.mp4", page.m_firstVideoStart = 1, page.m_firstVideoEnd = 5;
        page.m_secondVideoPath = "b.mp4", page.m_secondVideoEnd = 5;
        page.m_outputWidth = 160, page.m_outputHeight = 120, page.m_frameRate = 25;
        page.UpdateData(false);
    }
    QPoint knob() const {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = Qt::Horizontal;
        option.minimum = slider->minimum(), option.maximum = slider->maximum();
        option.sliderPosition = option.sliderValue = slider->value();
        return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    }
    // The seek times asked for since the log was cleared.
    std::vector<double> seeks() const {
        std::vector<double> times;
        for (const std::string& line : fake->callsOf(dispid::SeekPreview))
            times.push_back(std::atof(line.substr(line.find("VT_R8 ") + 6).c_str()));
        return times;
    }
    void position(double seconds) { fake->fire(event::OnPositionChanged, {fw::Variant::r8(seconds)}); }

    QSlider* slider = nullptr;
};

TEST_F(Slider, FollowsThePositionAndADragSeeksAsItGoes) {
    EXPECT_FALSE(slider->isEnabled()) << "nothing to move while stopped";
    // Along the picture's lower edge, as wide as it, inside the picture's
    // frame, and over the picture, which keeps its own rectangle.
    const QRect picture = page.GetDlgItem(IDC_VIDEO_EDIT)->geometry();
    EXPECT_EQ(slider->geometry().left(), picture.left());
    EXPECT_EQ(slider->geometry().width(), picture.width());
    EXPECT_LE(slider->geometry().top(), picture.bottom());
    EXPECT_GT(slider->geometry().bottom(), picture.bottom());
    EXPECT_EQ(page.GetSafeHwnd()->childAt(slider->geometry().center()), slider) << "the picture hides the slider";

    for (const char* state : {"PLAY", "PAUSE"}) {
        SCOPED_TRACE(state);
        page.ResetTransport();
        fake->clearLog();
        page.OnPlay();
        if (std::string(state) == "PAUSE") page.OnPause();
        ASSERT_TRUE(slider->isEnabled());
        EXPECT_EQ(slider->maximum(), 9000) << "as long as the movie: 4 s and 5 s, in milliseconds";
        position(2.5);
        EXPECT_EQ(slider->value(), 2500);
        EXPECT_TRUE(seeks().empty()) << "the position is no seek";

        fake->clearLog();
        const int y = knob().y();
        QTest::mousePress(slider, Qt::LeftButton, {}, knob());
        for (int x = knob().x() + 8; x < slider->width() * 3 / 4; x += 8) {
            QTest::mouseMove(slider, QPoint(x, y));
            QTest::qWait(5);
            position(2.6);  // a position of the run before the seek: the held knob stays
        }
        const int held = slider->value();
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4 - 1, y));
        const std::vector<double> times = seeks();
        ASSERT_GE(times.size(), 5u) << "a drag seeks at every step, not only where it ends";
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        EXPECT_GT(times.front(), 2.5);
        EXPECT_NEAR(times.back(), held / 1000.0, 1e-9) << "the position moved the knob held under the pointer";
        EXPECT_NEAR(times.back(), 9.0 * 3 / 4, 0.5);
        position(times.back() + 0.1);
        EXPECT_EQ(slider->value(), std::lround((times.back() + 0.1) * 1000)) << "released, the knob follows again";
    }

    // The movie plays whole frames: where the end is refused, its last picture is asked for.
    fake->clearLog();
    fake->queueResult(dispid::SeekPreview, fw::Variant::boolean(false));
    slider->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(seeks(), (std::vector<double>{9.0, 9.0 - 1.0 / 25}));

    page.OnStop();
    EXPECT_FALSE(slider->isEnabled());
    fake->clearLog();
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(10, knob().y()));
    EXPECT_TRUE(seeks().empty());
}

}  // namespace

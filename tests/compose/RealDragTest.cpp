// Files dragged from another program onto the page through a real X server:
// a drag source standing in for a file manager, moved by xdotool along the
// paths a hand takes, across labels, group frames and the preview before it
// reaches its row. Also the position slider dragged by the pointer. Runs
// only under tests/support/run-under-xvfb.sh.
#include "HandlerFixture.h"

#include <QDragMoveEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace pagetest;
using namespace res;

namespace {

// Sees, before the page does, each drag move over any of its widgets, and
// notes when one arrives at `target` (global coordinates).
struct DragSeen : QObject {
    explicit DragSeen(QPoint target) : target(target) { qApp->installEventFilter(this); }
    ~DragSeen() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::DragMove && widget) {
            const QPoint at = widget->mapToGlobal(static_cast<QDragMoveEvent*>(event)->position().toPoint());
            if ((at - target).manhattanLength() <= 2) reached = true;
        }
        return false;
    }
    QPoint target;
    bool reached = false;
};

class RealDrag : public HandlerTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a real X server: run through tests/support/run-under-xvfb.sh";
        HandlerTest::SetUp();
        host.move(160, 0);  // right of the drag source's window
        QTest::qWait(200);
        fake->setResult(dispid::GetMediaDuration, fw::Variant::r8(4.0));
        fake->setResult(dispid::GetVideoHeight, fw::Variant::i2(120));
        fake->setResult(dispid::GetVideoWidth, fw::Variant::i2(160));
        fake->setResult(dispid::GetVideoFrameRate, fw::Variant::r8(25));
    }

    QPoint centreOf(int id) const {
        QWidget* item = page.GetDlgItem(id);
        return item->mapToGlobal(item->rect().center());
    }
    // A point inside the first row's label ("Select Video/Image File ..."), above its path box.
    QPoint firstRowLabel() const {
        const QLabel* first = nullptr;
        for (auto* label : page.GetSafeHwnd()->findChildren<QLabel*>())
            if (label->text().startsWith("Select Video") &&
                (!first || label->mapToGlobal(QPoint()).y() < first->mapToGlobal(QPoint()).y()))
                first = label;
        if (!first) ADD_FAILURE() << "no label above the first row";
        return first ? first->mapToGlobal(QPoint(20, first->height() / 2)) : QPoint();
    }

    // Presses in the source, moves through `via` at a hand's pace and
    // releases; answers what the source saw ("dropped" or "refused").
    QString dragAlong(const QStringList& files, const std::vector<QPoint>& via) {
        QProcess source;
        source.start(QStringLiteral(SPLICORA_DRAG_SOURCE), files);
        if (!QTest::qWaitFor([&] { return source.readAllStandardOutput().contains("ready"); }, 10000))
            return "the drag source did not start";
        QStringList steps = {"mousemove", "40", "40", "mousedown", "1", "sleep", "0.2"};
        QPoint at(40, 40);
        for (const QPoint& target : via) {
            const int n = std::max(1, static_cast<int>(std::hypot(target.x() - at.x(), target.y() - at.y()) / 12));
            for (int i = 1; i <= n; ++i) {
                const QPoint p = at + (target - at) * i / n;
                steps << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep"
                      << "0.02";
            }
            steps << "sleep"
                  << "0.15";
            at = target;
        }
        // A person lets go once the pointer shows whether it can drop there.
        // On a busy machine the page may not have been asked yet: the source
        // asks about one position at a time and skips the moves made while
        // it waits for the answer, so the hand settles with a pixel's nudge
        // until the page has seen the last point.
        DragSeen seen(at);
        QProcess hand;
        hand.start(QStringLiteral(SPLICORA_XDOTOOL), steps);
        if (!QTest::qWaitFor([&] { return hand.state() == QProcess::NotRunning; }, 30000)) return "xdotool hung";
        for (int nudge = 0; !QTest::qWaitFor([&] { return seen.reached; }, 500); ++nudge) {
            if (nudge == 20) return "the drag never reached the last point";
            QProcess::execute(QStringLiteral(SPLICORA_XDOTOOL),
                              {"mousemove", QString::number(at.x() + 1), QString::number(at.y()), "sleep", "0.05",
                               "mousemove", QString::number(at.x()), QString::number(at.y())});
        }
        QTest::qWait(300);  // the page's answer travels back to the source
        if (QProcess::execute(QStringLiteral(SPLICORA_XDOTOOL), {"mouseup", "1"}) != 0) return "xdotool failed";
        QString outcome;
        const bool ended = QTest::qWaitFor(
            [&] {
                outcome += QString::fromLatin1(source.readAllStandardOutput());
                return outcome.contains('\n');
            },
            5000);
        QTest::qWait(300);  // the page reads the files from the source and takes them from its event loop
        source.kill();
        source.waitForFinished();
        return ended ? outcome.trimmed() : QStringLiteral("the drag never ended");
    }

    QStringList filesNamed(std::initializer_list<const char*> names) {
        QStringList files;
        for (const char* name : names) files << QString::fromStdString(touch(name));
        return files;
    }
};

TEST_F(RealDrag, OneFileReachesItsRowWhicheverWayThePointerComes) {
    struct Case {
        const char* name;
        std::function<std::vector<QPoint>()> path;
        int row;
    };
    const Case cases[] = {
        {"straight across the page's edge onto the first row's path box",
         [&] { return std::vector<QPoint>{centreOf(IDC_FIRST_VIDEO_PATH)}; }, IDC_FIRST_VIDEO_PATH},
        {"over the row's label first",
         [&] {
             return std::vector<QPoint>{firstRowLabel(), centreOf(IDC_FIRST_VIDEO_PATH)};
         },
         IDC_FIRST_VIDEO_PATH},
        {"across the preview to the second row",
         [&] {
             return std::vector<QPoint>{centreOf(IDC_VIDEO_EDIT), centreOf(IDC_SECOND_VIDEO_PATH)};
         },
         IDC_SECOND_VIDEO_PATH},
        {"over a label and the transition group to the first sound",
         [&] {
             return std::vector<QPoint>{firstRowLabel(), centreOf(IDC_TRANSITION_NAME), centreOf(IDC_FIRST_AUDIO_PATH)};
         },
         IDC_FIRST_AUDIO_PATH},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList files = filesNamed({std::to_string(++n).append("-clip.mp4").c_str()});
        fake->clearLog();
        EXPECT_EQ(dragAlong(files, c.path()), "dropped");
        EXPECT_EQ(boxText(c.row), files[0]);
    }
}

TEST_F(RealDrag, TwoFilesAcrossFramesFillBothVideos) {
    const QStringList files = filesNamed({"a.mp4", "b.mp4"});
    EXPECT_EQ(dragAlong(files, {firstRowLabel(), centreOf(IDC_VIDEO_EDIT)}), "dropped");
    EXPECT_EQ(boxText(IDC_FIRST_VIDEO_PATH), files[0]);
    EXPECT_EQ(boxText(IDC_SECOND_VIDEO_PATH), files[1]);
}

TEST_F(RealDrag, OneFileLetGoOutsideEveryRowIsRefused) {
    const QStringList files = filesNamed({"c.mp4"});
    const QString before = boxText(IDC_FIRST_VIDEO_PATH);
    EXPECT_EQ(dragAlong(files, {centreOf(IDC_FIRST_VIDEO_PATH), centreOf(IDC_VIDEO_EDIT)}), "refused");
    EXPECT_EQ(boxText(IDC_FIRST_VIDEO_PATH), before);
    EXPECT_TRUE(fake->log().empty());
}

// The position slider under the picture, taken and dragged by the pointer
// through X at a hand's pace while the preview plays: every step seeks, and
// the position arriving meanwhile leaves the held knob under the pointer.
TEST_F(RealDrag, ThePositionSliderDraggedByThePointerSeeksAtEveryStep) {
    QSlider* slider = page.positionSlider();
    ASSERT_NE(slider, nullptr);
    page.m_firstVideoPath = "a.mp4", page.m_firstVideoEnd = 6;
    page.m_outputWidth = 160, page.m_outputHeight = 120, page.m_frameRate = 25;
    page.UpdateData(false);
    page.OnPlay();
    ASSERT_TRUE(slider->isEnabled());
    fake->fire(event::OnPositionChanged, {fw::Variant::r8(1.0)});
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum(), option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    const QPoint knob = slider->mapToGlobal(
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center());
    const QPoint end = slider->mapToGlobal(QPoint(slider->width() * 3 / 4, slider->height() / 2));
    fake->clearLog();
    // The position goes on arriving during the drag, as from a playing preview.
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { fake->fire(event::OnPositionChanged, {fw::Variant::r8(1.1)}); });
    ticks.start(100);
    QStringList steps = {"mousemove", QString::number(knob.x()), QString::number(knob.y()), "sleep", "0.2", "mousedown",
                         "1"};
    for (int x = knob.x() + 10; x < end.x(); x += 10)
        steps << "mousemove" << QString::number(x) << QString::number(knob.y()) << "sleep"
              << "0.03";
    steps << "mousemove" << QString::number(end.x()) << QString::number(knob.y()) << "sleep"
          << "0.3";
    QProcess hand;
    hand.start(QStringLiteral(SPLICORA_XDOTOOL), steps);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hand.state() == QProcess::NotRunning; }, 30000)) << "xdotool hung";
    QTest::qWait(200);
    EXPECT_TRUE(slider->isSliderDown()) << "the knob is still held";
    const int held = slider->value();
    EXPECT_GT(held, 3000) << "the held knob stays under the pointer, not at the position";
    QProcess::execute(QStringLiteral(SPLICORA_XDOTOOL), {"mouseup", "1"});
    QTest::qWait(200);
    ticks.stop();
    std::vector<double> times;
    for (const std::string& line : fake->callsOf(dispid::SeekPreview))
        times.push_back(std::atof(line.substr(line.find("VT_R8 ") + 6).c_str()));
    ASSERT_GE(times.size(), 5u) << "a drag seeks at every step, not only where it is let go";
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_NEAR(times.back(), held / 1000.0, 1e-9);
    EXPECT_NEAR(times.back(), 6.0 * 3 / 4, 0.3);
}

}  // namespace

// The progress dialog as the merge uses it: progress arriving through the
// page's forwarding of the control's events, and how its runs end.
#include "PageFixture.h"

#include "control/VideoEditContract.h"
#include "framework/Controls.h"
#include "res/Resource.h"

#include <QApplication>
#include <QProgressBar>
#include <QTest>

namespace {

class ProgressDialog : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        createPage();
    }
    CProgressDialog& dialog() { return page->m_progressDialog; }
    std::pair<int, int> range() { return dialog().m_progressBar.GetRange(); }
    int pos() { return dialog().m_progressBar.GetPos(); }
    // The part of the bar filled on screen, from the widget itself.
    double filled() {
        auto* bar = qobject_cast<QProgressBar*>(dialog().m_progressBar.widget());
        if (!bar || bar->maximum() <= bar->minimum()) return -1;
        return double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
    }
    void progress(double done, double total) {
        EXPECT_TRUE(control().fire(contract::event::OnProgress, {fw::Variant::r8(done), fw::Variant::r8(total)}));
        QCoreApplication::sendPostedEvents();
    }
};

TEST_F(ProgressDialog, ShowsTheControlsProgressAgainstTheTotalsLow16Bits) {
    struct Case {
        double done, total;
        std::pair<int, int> range;
        int pos;
    };
    const Case cases[] = {
        {12.9, 100.7, {0, 100}, 12},  // truncated by the page
        {50, 65636, {0, 100}, 50},    // only the low 16 bits of the total count
        {5, 65536, {0, 0}, 0},       {3, 0, {0, 0}, 0},
        {150, 100, {0, 100}, 100},  // beyond the range: a full bar
        {-4, 100, {0, 100}, 0},      {65535, 65535, {0, 65535}, 65535},
        {1e12, 100, {0, 100}, 100},  // out of 32-bit range: saturates, never undefined
    };
    answers.next([&](QWidget* w) {
        EXPECT_EQ(range(), std::make_pair(0, 100));  // the bar's initial state
        EXPECT_EQ(pos(), 0);
        for (const auto& c : cases) {
            progress(c.done, c.total);
            EXPECT_EQ(range(), c.range) << c.done << " of " << c.total;
            EXPECT_EQ(pos(), c.pos) << c.done << " of " << c.total;
            const double onScreen = c.range.second > 0 ? double(c.pos) / c.range.second : 0.0;
            EXPECT_DOUBLE_EQ(filled(), onScreen) << c.done << " of " << c.total;
        }
        fake::pressCancel(w);
    });
    EXPECT_EQ(dialog().DoModal(), fw::IDCANCEL);
}

TEST_F(ProgressDialog, EndsWithCancelByButtonEscOrCloseRequest) {
    const std::function<void(QWidget*)> enders[] = {
        [](QWidget* w) { fake::pressCancel(w); },
        [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); },
        [this](QWidget*) { fw::PostMessage(dialog(), fw::WM_CLOSE, 0, 0); },
    };
    for (const auto& end : enders) {
        answers.next(end);
        EXPECT_EQ(dialog().DoModal(), fw::IDCANCEL);
        EXPECT_EQ(dialog().GetSafeHwnd(), nullptr);
    }
}

TEST_F(ProgressDialog, EverySecondRunStartsFreshAndClosedMeansDeaf) {
    progress(30, 100);  // no window yet: reaches nothing
    answers.next([&](QWidget* w) {
        EXPECT_EQ(pos(), 0);
        progress(80, 200);
        EXPECT_EQ(range(), std::make_pair(0, 200));
        EXPECT_EQ(pos(), 80);
        fake::pressCancel(w);
    });
    dialog().DoModal();
    progress(90, 300);  // closed again
    answers.next([&](QWidget* w) {
        EXPECT_EQ(range(), std::make_pair(0, 100));
        EXPECT_EQ(pos(), 0);
        fake::pressCancel(w);
    });
    dialog().DoModal();
    EXPECT_TRUE(answers.messages().empty());
}

// What a person wants to read while a movie is saved: which file, how far,
// and, once the pace is known, how long still.
TEST_F(ProgressDialog, SaysTheFileThePercentageAndTheTimeLeft) {
    int64_t now = 0;
    dialog().setOutputName("holiday.mp4");
    dialog().elapsedMs = [&now] { return now; };
    struct Step {
        int64_t atMs;
        double done;
        QString text;
    };
    const Step steps[] = {
        {1000, 10, "Saving holiday.mp4: 10 %"},  // too early to tell the pace
        {4000, 40, "Saving holiday.mp4: 40 %\nabout 6 s left"},
        {64000, 50, "Saving holiday.mp4: 50 %\nabout 1 min 4 s left"},
        {70000, 100, "Saving holiday.mp4: 100 %"},
    };
    answers.next([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Saving holiday.mp4");
        EXPECT_EQ(fw::itemText(dialog().GetDlgItem(res::IDC_PROGRESS_TEXT)), "Saving holiday.mp4: 0 %");
        for (const auto& step : steps) {
            now = step.atMs;
            progress(step.done, 100);
            EXPECT_EQ(fw::itemText(dialog().GetDlgItem(res::IDC_PROGRESS_TEXT)), step.text) << step.atMs;
        }
        fake::pressCancel(w);
    });
    dialog().DoModal();
}

TEST_F(ProgressDialog, FocusStartsOnCancelAndTheBarKeepsItsPlace) {
    answers.next([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Progress....");
        QWidget* bar = dialog().m_progressBar.widget();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->geometry(), QRect(10, 13, 270, 26));
        EXPECT_EQ(w->focusWidget(), dialog().GetDlgItem(fw::IDCANCEL));
        fake::pressCancel(w);
    });
    dialog().DoModal();
}

}  // namespace

// The whole page with the real video edit control, in the offscreen
// platform: two generated clips chosen through the page's own browse
// buttons, a transition from the picker, and a merge to a .mov watched on
// the progress bar and checked with ffprobe; then the same merge cancelled.
#include "compose/ComposePage.h"
#include "framework/Controls.h"
#include "res/Resource.h"
#include "videoedit/VideoEditControl.h"

#include "Fixtures.h"
#include "ModalAnswerer.h"
#include "QtPrinters.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace res;

namespace {

class PageEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { videoedit::registerVideoEditControl(fw::ControlFactory::instance()); }

    void SetUp() override {
        ASSERT_TRUE(out.isValid());
        first = fixtures::videoWithSound(2.0, 160, 120, "25");
        second = fixtures::videoWithSound(2.0, 96, 64, "30");
        host.resize(800, 720);
        host.show();
        ASSERT_TRUE(page.Create(&host));
    }

    void click(int id) {
        auto* button = qobject_cast<QAbstractButton*>(page.GetDlgItem(id));
        ASSERT_NE(button, nullptr);
        button->click();
    }
    QString box(int id) const { return fw::itemText(page.GetDlgItem(id)); }

    // The next file dialog takes `path` and accepts.
    void answerFile(const QString& path) {
        answers.next([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            fake::chooseFile(dialog, QFileInfo(path).absolutePath(), QFileInfo(path).fileName());
        });
    }

    // Both clips through the browse buttons, and the first transition.
    void compose() {
        answerFile(QString::fromStdString(first));
        click(IDC_BROWSE_FIRST_VIDEO);
        answerFile(QString::fromStdString(second));
        click(IDC_BROWSE_SECOND_VIDEO);
        answers.next([](QWidget* modal) {
            auto* list = modal->findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            ASSERT_GT(list->count(), 0);
            list->setCurrentRow(0);
            fake::pressOk(modal);
        });
        click(IDC_ADD_TRANSITION);
        // A one-second transition from the cut, typed as a user would.
        fw::setItemText(page.GetDlgItem(IDC_TRANSITION_END), "1");
    }

    QStringList outputFolder() const { return QDir(out.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir out;
    std::string first, second;
    fake::ModalAnswerer answers;
    QWidget host;
    CComposePage page;
};

TEST_F(PageEndToEnd, BrowseAddAndMergeToMovWritesTheJoinedMovie) {
    compose();
    EXPECT_EQ(box(IDC_FIRST_VIDEO_END), "2");
    EXPECT_EQ(box(IDC_FIRST_AUDIO_PATH), QString::fromStdString(first));
    EXPECT_EQ(box(IDC_SECOND_AUDIO_PATH), QString::fromStdString(second));
    EXPECT_EQ(box(IDC_OUTPUT_WIDTH), "160");
    EXPECT_EQ(box(IDC_OUTPUT_HEIGHT), "120");
    EXPECT_EQ(box(IDC_FRAME_RATE), "25");
    EXPECT_FALSE(box(IDC_TRANSITION_NAME).isEmpty());
    EXPECT_EQ(box(IDC_TRANSITION_ID), "0");

    const QString movie = out.filePath("joined.mov");
    answerFile(movie);
    std::vector<int> positions;
    answers.next([&positions](QWidget* modal) {
        auto* bar = modal->findChild<fw::ProgressBarWindow*>();
        ASSERT_NE(bar, nullptr);
        positions.push_back(bar->position());
        QObject::connect(bar, &QProgressBar::valueChanged, bar,
                         [&positions, bar] { positions.push_back(bar->position()); });
    });
    click(IDC_START_MERGE);

    EXPECT_EQ(answers.messages(), std::vector<QString>{"Save Completed"});
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions.front(), 0);
    EXPECT_EQ(positions.back(), 100);
    EXPECT_EQ(page.m_transportState, "STOP");

    const auto facts = fixtures::probe(movie.toStdString());
    ASSERT_FALSE(facts.empty()) << "no readable movie at " << movie.toStdString();
    EXPECT_EQ(facts.at("stream.0.codec_type"), "video");
    EXPECT_EQ(facts.at("stream.0.width"), "160");
    EXPECT_EQ(facts.at("stream.0.height"), "120");
    EXPECT_EQ(facts.at("stream.0.r_frame_rate"), "25/1");
    EXPECT_EQ(facts.at("stream.1.codec_type"), "audio");
    // The QuickTime settings of a ".mov" name: stereo at 44.1 kHz.
    EXPECT_EQ(facts.at("stream.1.sample_rate"), "44100");
    EXPECT_EQ(facts.at("stream.1.channels"), "2");
    EXPECT_NEAR(std::atof(facts.at("format.duration").c_str()), 4.0, 0.15);
    EXPECT_EQ(outputFolder(), QStringList{"joined.mov"});  // no temporary file left beside it
}

TEST_F(PageEndToEnd, CancelInTheProgressDialogLeavesNoFile) {
    compose();
    const QString movie = out.filePath("cancelled.mov");
    answerFile(movie);
    answers.next([](QWidget* modal) { fake::pressCancel(modal); });
    click(IDC_START_MERGE);

    EXPECT_TRUE(answers.messages().empty());
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_EQ(page.m_progressDialog.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(outputFolder().isEmpty()) << outputFolder().join(", ").toStdString();
}

}  // namespace

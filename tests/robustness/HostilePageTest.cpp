// The compose page with the real video edit control: a hostile file chosen
// through a browse button is refused with one message that names it and
// leaves the page's fields as they were; a merge whose folder goes away
// while writing ends with "Save Fail" and the page back at STOP.
#include "HostileMedia.h"

#include "compose/ComposePage.h"
#include "framework/Controls.h"
#include "res/Resource.h"
#include "videoedit/VideoEditControl.h"

#include "Fixtures.h"
#include "ModalAnswerer.h"
#include "QtPrinters.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <filesystem>

using namespace res;
namespace fs = std::filesystem;

namespace {

class HostilePage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        videoedit::registerVideoEditControl(fw::ControlFactory::instance());
        hostile::cases();
    }
    void SetUp() override {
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
    void answerFile(const std::string& path) {
        const QString file = QString::fromStdString(path);
        answers.next([file](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            fake::chooseFile(dialog, QFileInfo(file).absolutePath(), QFileInfo(file).fileName());
        });
    }

    fake::ModalAnswerer answers;
    QWidget host;
    CComposePage page;
};

TEST_F(HostilePage, BrowsingARefusedFileSaysWhyOnceAndKeepsTheFields) {
    for (const std::string name : {"empty_file", "text_named_mp4", "mp4_without_index", "header_only_avi",
                                   "named_pipe", "sparse_4gib_zeros"}) {
        SCOPED_TRACE(name);
        const hostile::Case& c = hostile::find(name);
        const std::size_t before = answers.messages().size();
        const QString width = box(IDC_OUTPUT_WIDTH);
        answerFile(c.path);
        click(IDC_BROWSE_FIRST_VIDEO);
        ASSERT_EQ(answers.messages().size(), before + 1);
        EXPECT_TRUE(answers.messages().back().contains(QString::fromStdString(c.path))) << answers.messages().back().toStdString();
        EXPECT_EQ(box(IDC_OUTPUT_WIDTH), width);
        EXPECT_EQ(answers.pending(), 0);
    }
}

TEST_F(HostilePage, AMergeWhoseFolderGoesAwayEndsWithSaveFail) {
    answerFile(hostile::longMovie());
    click(IDC_BROWSE_FIRST_VIDEO);
    answerFile(hostile::longMovie());
    click(IDC_BROWSE_SECOND_VIDEO);
    ASSERT_TRUE(answers.messages().empty());

    const std::string dir = fixtures::tempDir() + "/page-gone";
    fs::remove_all(dir);
    fs::create_directories(dir);
    answerFile(dir + "/joined.avi");
    // Once the progress shows a fifth, the folder is taken away.
    answers.next([dir](QWidget* modal) {
        auto* bar = modal->findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [dir](int value) {
            if (value >= 20 && fs::exists(dir)) fs::remove_all(dir);
        });
    });
    click(IDC_START_MERGE);
    // "Save Fail" first, the reason in plain words under it.
    ASSERT_EQ(answers.messages().size(), 1u);
    const QStringList lines = answers.messages()[0].split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Save Fail");
    EXPECT_TRUE(lines[1].contains("joined.avi")) << lines[1].toStdString();
    EXPECT_EQ(page.m_transportState, "STOP");
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace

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

#include <algorithm>
#include <filesystem>
#include <string>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    for (const std::string name :
         {"empty_file", "text_named_mp4", "mp4_without_index", "header_only_avi", "named_pipe", "sparse_4gib_zeros"}) {
        SCOPED_TRACE(name);
        const hostile::Case& c = hostile::find(name);
        const std::size_t before = answers.messages().size();
        const QString width = box(IDC_OUTPUT_WIDTH);
        answerFile(c.path);
        click(IDC_BROWSE_FIRST_VIDEO);
        ASSERT_EQ(answers.messages().size(), before + 1);
        EXPECT_TRUE(answers.messages().back().contains(QString::fromStdString(c.path)))
            << answers.messages().back().toStdString();
        EXPECT_EQ(box(IDC_OUTPUT_WIDTH), width);
        EXPECT_EQ(answers.pending(), 0);
    }
}

// The unreadable file also where the tests run as root (as CI does), which
// reads anything: a child process gives up root's rights first, then
// browses as the user would and reports what the page showed.
TEST_F(HostilePage, BrowsingAnUnreadableFileSaysWhyAlsoForRoot) {
    const hostile::Case& c = hostile::find("unreadable");
    // "nobody" must reach the folder to be told no by the file itself.
    fs::permissions(fixtures::tempDir(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(fs::path(c.path).parent_path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    const std::string widthBefore = box(IDC_OUTPUT_WIDTH).toStdString();

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        answerFile(c.path);
        click(IDC_BROWSE_FIRST_VIDEO);
        // One line per message, then the width box.
        std::string report;
        for (const QString& m : answers.messages()) report += m.toStdString() + '\x1e';
        report += "width=" + box(IDC_OUTPUT_WIDTH).toStdString();
        if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
        _exit(answers.pending() == 0 ? 0 : 4);
    }
    close(fds[1]);
    std::string report;
    char buffer[1024];
    pollfd watch{fds[0], POLLIN, 0};
    bool hung = false;
    for (;;) {
        if (poll(&watch, 1, 120000) <= 0) {  // a child stuck in a dialog is a failure, not a hang
            hung = true;
            kill(child, SIGKILL);
            break;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        report.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(hung) << "the page did not finish in the unprivileged child";
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3: cannot give up root's rights; 4: a dialog was not shown";

    const std::string messages = report.substr(0, report.rfind('\x1e') + 1);
    ASSERT_EQ(std::count(messages.begin(), messages.end(), '\x1e'), 1) << report;
    EXPECT_NE(messages.find(c.path), std::string::npos) << messages;
    EXPECT_NE(messages.find("Permission denied"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("GetMediaDuration"), std::string::npos) << messages;
    EXPECT_EQ(report.substr(report.rfind('\x1e') + 1), "width=" + widthBefore);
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

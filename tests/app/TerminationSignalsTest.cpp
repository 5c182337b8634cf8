// SIGTERM or SIGHUP while the page merges, with the real video edit control:
// the progress dialog closes as its close box would, the merge is cancelled
// and no temporary file (and no movie) is left in the output folder.
#include "app/TerminationSignals.h"
#include "compose/ComposePage.h"
#include "framework/Controls.h"
#include "res/Resource.h"
#include "videoedit/VideoEditControl.h"

#include "Fixtures.h"
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace res;

namespace {

QStringList folder(const QTemporaryDir& dir) { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

TEST(TerminationSignals, TermOrHupDuringAMergeCancelsItAndLeavesNoTemporaryFile) {
    videoedit::registerVideoEditControl(fw::ControlFactory::instance());
    const std::string clip = fixtures::videoWithSound(6.0, 320, 240, "25");
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        QWidget host;
        host.resize(800, 720);
        host.show();
        CComposePage page;
        ASSERT_TRUE(page.Create(&host));
        TerminationSignals watcher;
        fake::ModalAnswerer answers;
        auto answerFile = [&answers](const QString& path) {
            answers.next([path](QWidget* modal) {
                fake::chooseFile(qobject_cast<QFileDialog*>(modal), QFileInfo(path).absolutePath(),
                                 QFileInfo(path).fileName());
            });
        };
        auto click = [&page](int id) { qobject_cast<QAbstractButton*>(page.GetDlgItem(id))->click(); };

        answerFile(QString::fromStdString(clip));
        click(IDC_BROWSE_FIRST_VIDEO);
        // A large output, so the merge is still running when the signal comes.
        fw::setItemText(page.GetDlgItem(IDC_OUTPUT_WIDTH), "1920");
        fw::setItemText(page.GetDlgItem(IDC_OUTPUT_HEIGHT), "1080");
        answerFile(out.filePath("movie.avi"));
        bool temporaryWhenSignalled = false;
        answers.next([&](QWidget*) {
            // The save's worker makes its temporary file as it starts.
            for (int i = 0; i < 500 && folder(out).isEmpty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const QStringList seen = folder(out);
            temporaryWhenSignalled = seen.size() == 1 && seen[0].endsWith(".part");
            raise(signal);  // noted by the handler; the windows close on the GUI thread
        });
        click(IDC_START_MERGE);  // returns once the progress dialog has closed

        EXPECT_TRUE(temporaryWhenSignalled) << "the merge was not under way";
        EXPECT_EQ(watcher.received(), signal);
        EXPECT_EQ(page.m_progressDialog.GetSafeHwnd(), nullptr);
        EXPECT_TRUE(answers.messages().empty());  // cancelled: neither "Save Completed" nor "Save Fail"
        EXPECT_TRUE(folder(out).isEmpty()) << folder(out).join(", ").toStdString();
    }
}

}  // namespace

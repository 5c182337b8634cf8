// The framework's filter text and the open and save dialogs, answered from
// the test.
#include "framework/FileDialog.h"
#include "framework/Messages.h"

#include "ModalAnswerer.h"
#include "QtPrinters.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Description and pattern alternate, separated by '|', and the list ends with "||". Spaces around
// a pattern are trimmed, while a description keeps its spaces.
const char* const kOpenFilter =
    "All Files (*.*)|*.*|QuickTime (*.mov) | *.mov|MP4 (*.mp4) | *.mp4|3GP (*.3gp) | *.3gp|mpg (*.mpg) | "
    "*.mpg;*.mpeg|avi (*.avi) | *.avi|wmv (*.wmv)| *.wmv|asf (*.asf) | *.asf |JPEG (*.jpg)|*.jpg|Bitmap "
    "(*.bmp)|*.bmp|Gif (*.gif)|*.gif||";
const char* const kSaveFilter =
    "AVI Files (*.avi)|*.avi|Mpeg files (*.mpg)|*.mpg|Windows Media files (*.wmv)|*.wmv|Quick Time Files "
    "(*.mov)|*.mov|";

TEST(FileFilter, PairsArePatternsTrimmedAndAllFilesMatchesEverything) {
    const auto open = fw::parseFileFilter(kOpenFilter);
    ASSERT_EQ(open.size(), 11u);
    EXPECT_EQ(open[0].description, "All Files (*.*)");
    // "*.*" becomes "*" so that files without an extension also match.
    EXPECT_EQ(open[0].patterns, QStringList{"*"});
    EXPECT_EQ(open[1].description, "QuickTime (*.mov) ");
    EXPECT_EQ(open[1].patterns, QStringList{"*.mov"});
    // ';' separates several patterns for one description.
    EXPECT_EQ(open[4].patterns, (QStringList{"*.mpg", "*.mpeg"}));
    EXPECT_EQ(open[7].patterns, QStringList{"*.asf"});
    EXPECT_EQ(open[10].description, "Gif (*.gif)");

    // The save filter ends with a single '|' and still yields four pairs.
    const auto save = fw::parseFileFilter(kSaveFilter);
    ASSERT_EQ(save.size(), 4u);
    EXPECT_EQ(save[3].patterns, QStringList{"*.mov"});
}

// Yields null when the modal window is not a file dialog.
QFileDialog* fileDialog(QWidget* modal) { return qobject_cast<QFileDialog*>(modal); }

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // README has no extension; it is only reachable through the "*" pattern of All Files.
        touch("README");  // no extension
        touch("clip.mov");
    }
    void touch(const QString& name, const QByteArray& content = "x") {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QTemporaryDir dir;
    fake::ModalAnswerer answers;
};

TEST_F(FileDialogs, OpenTakesAnExtensionlessFileUnderAllFiles) {
    fw::CFileDialog dlg(true, {}, {}, fw::OFN_FILEMUSTEXIST, kOpenFilter, nullptr);
    answers.next([this](QWidget* w) {
        auto* fd = fileDialog(w);
        ASSERT_NE(fd, nullptr);
        // The Qt dialog rather than the native one is used, which lets the test drive it through
        // fake::chooseFile.
        EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
        fake::chooseFile(fd, dir.path(), "README");
    });
    EXPECT_EQ(dlg.DoModal(), fw::IDOK);
    EXPECT_EQ(dlg.GetPathName(), dir.filePath("README"));
    EXPECT_EQ(dlg.GetFileExt(), "");
}

TEST_F(FileDialogs, OpenRefusesAMissingFileAndCancelClearsThePath) {
    fw::CFileDialog dlg(true, {}, {}, fw::OFN_FILEMUSTEXIST, kOpenFilter, nullptr);
    answers.next([this](QWidget* w) {
        auto* fd = fileDialog(w);
        // With OFN_FILEMUSTEXIST a missing name is refused with a message that ModalAnswerer
        // records. A timer then checks that the dialog is still open and rejects it, which gives
        // IDCANCEL and an empty path.
        fake::chooseFile(fd, dir.path(), "missing.mov");  // refused with a message; the dialog stays
        QTimer::singleShot(100, [fd] {
            EXPECT_TRUE(fd->isVisible());
            fd->reject();
        });
    });
    EXPECT_EQ(dlg.DoModal(), fw::IDCANCEL);
    EXPECT_TRUE(dlg.GetPathName().isEmpty());
    EXPECT_EQ(answers.messages().size(), 1u);
}

TEST_F(FileDialogs, SaveAppendsTheSelectedFiltersExtension) {
    fw::CFileDialog dlg(false, "", "", fw::OFN_FILEMUSTEXIST, kSaveFilter, nullptr);
    answers.next([this](QWidget* w) {
        auto* fd = fileDialog(w);
        // Index 1 is "Mpeg files" with pattern *.mpg, so the bare name "movie" gets ".mpg"
        // appended.
        fd->selectNameFilter(fd->nameFilters().at(1));  // Mpeg files
        fake::chooseFile(fd, dir.path(), "movie");
    });
    EXPECT_EQ(dlg.DoModal(), fw::IDOK);
    EXPECT_EQ(dlg.GetPathName(), dir.filePath("movie.mpg"));
    EXPECT_EQ(dlg.GetFileExt(), "mpg");
    // DoModal only chooses a path; nothing is created on disk.
    EXPECT_FALSE(QFile::exists(dir.filePath("movie.mpg")));  // choosing writes nothing
}

TEST_F(FileDialogs, SaveAsksBeforeReplacingAnExistingFile) {
    touch("old.mov", "precious");
    // The first pass declines the replacement and the second accepts it; the file's content is
    // checked once both passes are done.
    for (const bool replace : {false, true}) {
        fw::CFileDialog dlg(false, "", "", fw::OFN_FILEMUSTEXIST, kSaveFilter, nullptr);
        QString question;
        answers.next([&, this](QWidget* w) {
            auto* fd = fileDialog(w);
            fd->selectNameFilter(fd->nameFilters().at(3));
            // The nested callback answers the replace question that appears for the existing file.
            // Declining leaves the file dialog open, so it is rejected 50 ms later.
            answers.next([&, fd](QWidget* box) {
                auto* question_box = qobject_cast<QMessageBox*>(box);
                question = question_box->text();
                question_box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                if (!replace) QTimer::singleShot(50, fd, [fd] { fd->reject(); });
            });
            fake::chooseFile(fd, dir.path(), "old");  // .mov is appended, and that file exists
        });
        EXPECT_EQ(dlg.DoModal(), replace ? fw::IDOK : fw::IDCANCEL) << replace;
        EXPECT_TRUE(question.contains("old.mov")) << question.toStdString();
        EXPECT_EQ(dlg.GetPathName(), replace ? dir.filePath("old.mov") : QString());
    }
    QFile kept(dir.filePath("old.mov"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Even after "Yes", the file keeps its content, because choosing a name writes nothing.
    EXPECT_EQ(kept.readAll(), QByteArray("precious"));
}

}  // namespace

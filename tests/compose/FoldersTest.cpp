// Where the page's open and save dialogs start, remembered across runs, and
// the name the save dialog proposes.
#include "HandlerFixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include <unistd.h>

#include <memory>

using namespace pagetest;
using namespace res;

namespace {

// What a file dialog showed when it opened.
struct Shown {
    QString folder;
    QString name;  // the name box
};

class Folders : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        // A home and a configuration of the test's own, and a working folder
        // standing for the program's, which no dialog may start in.
        savedHome = qgetenv("HOME");
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        ASSERT_TRUE(home.isValid() && config.isValid() && programFolder.isValid());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        savedWorkingFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(programFolder.path()));
    }
    void TearDown() override {
        QDir::setCurrent(savedWorkingFolder);
        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    // Runs `command` on `target`; its file dialog is looked at, then
    // cancelled, or, with `choose`, given that file.
    Shown dialogOf(CComposePage& target, int command, const std::string& choose = {}) {
        Shown shown;
        answers.next([&shown, choose](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << "expected a file dialog";
            shown.folder = dialog->directory().absolutePath();
            shown.name = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            if (choose.empty()) return fake::pressCancel(dialog);
            const QFileInfo file(QString::fromStdString(choose));
            fake::chooseFile(dialog, file.absolutePath(), file.fileName());
        });
        target.OnCommand(command);
        EXPECT_EQ(answers.pending(), 0);
        return shown;
    }

    // A second page, as the next run of the program creates it.
    std::unique_ptr<CComposePage> nextRun(QWidget& window) {
        auto next = std::make_unique<CComposePage>();
        EXPECT_TRUE(next->Create(&window));
        factory.last()->setResult(dispid::SaveToFile, fw::Variant::boolean(false));  // "Save Fail", no progress dialog
        return next;
    }

    QString folderIn(const QString& parent, const QString& name) {
        const QString path = QDir(parent).filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    QTemporaryDir home, config, programFolder;
    QByteArray savedHome, savedConfig;
    QString savedWorkingFolder;
};

TEST_F(Folders, TheFirstTimeBothDialogsStartInVideosOrHome) {
    // Without a Videos folder: home, never the working folder.
    EXPECT_EQ(dialogOf(page, IDC_BROWSE_FIRST_VIDEO).folder, home.path());
    EXPECT_EQ(dialogOf(page, IDC_START_MERGE).folder, home.path());
    const QString videos = folderIn(home.path(), "Videos");
    EXPECT_EQ(dialogOf(page, IDC_BROWSE_SECOND_AUDIO).folder, videos);
    EXPECT_EQ(dialogOf(page, IDC_START_MERGE).folder, videos);
    EXPECT_NE(videos, programFolder.path());
}

TEST_F(Folders, TheFolderUsedLastIsRememberedForTheNextRun) {
    const QString clips = folderIn(dir.path(), "clips"), movies = folderIn(dir.path(), "movies");
    QFile(QDir(clips).filePath("a.mp4")).open(QIODevice::WriteOnly);
    fake->setResult(dispid::GetMediaDuration, fw::Variant::r8(4.0));
    fake->setResult(dispid::SaveToFile, fw::Variant::boolean(false));

    // A file chosen in one run...
    dialogOf(page, IDC_BROWSE_FIRST_VIDEO, (clips + "/a.mp4").toStdString());
    ASSERT_EQ(boxText(IDC_FIRST_VIDEO_PATH), clips + "/a.mp4");
    EXPECT_TRUE(QFile::exists(config.path() + "/splicora/settings.ini"));

    // ...sets where both dialogs of the next run start; a movie saved
    // elsewhere moves it there; a cancelled dialog moves nothing.
    QWidget window;
    window.resize(800, 720);
    auto next = nextRun(window);
    EXPECT_EQ(dialogOf(*next, IDC_BROWSE_SECOND_VIDEO).folder, clips);
    EXPECT_EQ(dialogOf(*next, IDC_START_MERGE).folder, clips);
    dialogOf(*next, IDC_START_MERGE, (movies + "/out.avi").toStdString());
    EXPECT_EQ(dialogOf(*nextRun(window), IDC_BROWSE_FIRST_AUDIO).folder, movies);

    // The memory lives in the configuration store: a run with an empty one
    // starts afresh, a run with a copy of it remembers.
    QTemporaryDir otherConfig;
    qputenv("XDG_CONFIG_HOME", otherConfig.path().toLocal8Bit());
    EXPECT_EQ(dialogOf(*nextRun(window), IDC_BROWSE_FIRST_AUDIO).folder, home.path());
    ASSERT_TRUE(QDir().mkpath(otherConfig.path() + "/splicora"));
    ASSERT_TRUE(QFile::copy(config.path() + "/splicora/settings.ini", otherConfig.path() + "/splicora/settings.ini"));
    EXPECT_EQ(dialogOf(*nextRun(window), IDC_BROWSE_FIRST_AUDIO).folder, movies);
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    // A remembered folder that is gone: the first run's choice again.
    ASSERT_TRUE(QDir(movies).removeRecursively());
    EXPECT_EQ(dialogOf(*nextRun(window), IDC_BROWSE_FIRST_AUDIO).folder, home.path());
    const QString videos = folderIn(home.path(), "Videos");
    EXPECT_EQ(dialogOf(*nextRun(window), IDC_START_MERGE).folder, videos);
}

// The save dialog proposes the first clip's name with "-joined" and the
// extension of the type in force, which follows the type the user picks;
// the movie is saved under that name, with that type's settings.
TEST_F(Folders, TheSaveDialogProposesANameForEachType) {
    struct Case {
        const char* name;
        int type;  // position in the save dialog's type list
        std::string firstVideo, secondVideo;
        QString proposed, saved;  // "" : nothing proposed
    };
    const Case cases[] = {
        {"AVI, the type in force", 0, "holiday.mp4", "", "holiday-joined.avi", "holiday-joined.avi"},
        {"MPEG", 1, "holiday.mp4", "beach.mov", "holiday-joined.avi", "holiday-joined.mpg"},
        {"Windows Media", 2, "holiday.mp4", "", "holiday-joined.avi", "holiday-joined.wmv"},
        {"QuickTime", 3, "holiday.mp4", "", "holiday-joined.avi", "holiday-joined.mov"},
        {"dots in the name", 3, "my.trip.2024.MP4", "", "my.trip.2024-joined.avi", "my.trip.2024-joined.mov"},
        {"only a second clip", 1, "", "beach.mov", "beach-joined.avi", "beach-joined.mpg"},
        {"no clip", 0, "", "", "", ""},
    };
    fake->setResult(dispid::SaveToFile, fw::Variant::boolean(false));  // "Save Fail", no progress dialog
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.m_firstVideoPath =
            c.firstVideo.empty() ? "" : dir.filePath(QString::fromStdString(c.firstVideo)).toStdString();
        page.m_secondVideoPath =
            c.secondVideo.empty() ? "" : dir.filePath(QString::fromStdString(c.secondVideo)).toStdString();
        page.m_outputWidth = 320, page.m_outputHeight = 240;  // as a chosen clip fills them
        page.UpdateData(false);
        fake->clearLog();
        QString proposed, afterType;
        answers.next([&, c](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_TRUE(name && types);
            proposed = name->text();
            // As a user picks a type from the list.
            types->setCurrentIndex(c.type);
            Q_EMIT types->activated(c.type);
            afterType = name->text();
            if (c.saved.isEmpty()) return fake::pressCancel(dialog);
            dialog->setDirectory(dir.path());
            QMetaObject::invokeMethod(dialog, "accept");
        });
        page.OnCommand(IDC_START_MERGE);
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(proposed, c.proposed);
        EXPECT_EQ(afterType, c.saved);
        if (c.saved.isEmpty()) continue;
        const auto saves = fake->callsOf(dispid::SaveToFile);
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0], "SaveToFile(VT_BSTR \"" + dir.filePath(c.saved).toStdString() + "\")");
        const auto formats = fake->callsOf(dispid::OutputFormat);
        EXPECT_EQ(formats.back(), c.saved.endsWith(".mov") ? "put OutputFormat VT_I4 10" : "put OutputFormat VT_I4 8");
    }
}

}  // namespace

// The built and the installed program, started from another directory:
// it finds its skin and help page in its own directory, starts without the
// skin, and ends when its window closes. The program's test hook prints what
// start-up found and raises the help command before closing.
#include "Fixtures.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What one run of the program left behind: exitCode stays -1 on a timeout or a crash, and report
// holds the key=value lines from standard output.
struct ProgramRun {
    int exitCode = -1;
    QMap<QString, QString> report;
    QString opened;
    QString errors;
};

class Startup : public ::testing::Test {
protected:
    // elsewhere is the working directory the program starts in; config/splicora holds the registry
    // store the program reads.
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath("elsewhere");
        QDir(temp.path()).mkpath("config/splicora");
    }

    void storeVersion(const QByteArray& version) {
        QFile store(temp.path() + "/config/splicora/registry");
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        // One key=value line; the version is what the title shows after "Splicora V".
        store.write("Software\\Splicora\\Version=" + version + "\n");
    }

    ProgramRun start(const QString& program, const QStringList& arguments = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An offscreen display and a dummy audio driver let the program run without a screen or a
        // sound device; the report hook makes it print what start-up found.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("XDG_CONFIG_HOME", temp.path() + "/config");
        env.insert("SPLICORA_TEST_REPORT", "1");
        env.insert("SPLICORA_OPEN_LOG", temp.path() + "/open.log");
        // Removed first so that a stale log from an earlier run cannot pass for this one.
        QFile::remove(temp.path() + "/open.log");
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(temp.path() + "/elsewhere");
        process.start(program, arguments);
        ProgramRun run;
        // A run still going after 60 s is killed and reported as a failure, with exitCode left at
        // -1.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the program did not end after start-up";
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Each line is split at its first '=', so "skin=applied" gives report["skin"] = "applied";
        // lines with no '=' or starting with one are skipped, and a repeated key keeps its last
        // value.
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0) run.report[line.left(eq)] = line.mid(eq + 1);
        }
        run.errors = QString::fromUtf8(process.readAllStandardError());
        QFile log(temp.path() + "/open.log");
        // Trimmed to drop the line end, so it compares equal to a bare path.
        if (log.open(QIODevice::ReadOnly)) run.opened = QString::fromUtf8(log.readAll()).trimmed();
        return run;
    }

    // With the video edit control the page finishes its start and shows the version.
    static QString titleFor(const QString& version) {
        return SPLICORA_HAVE_VIDEOEDIT_CONTROL ? "Splicora V" + version : QString("Splicora");
    }

    QTemporaryDir temp;
};

// Although started in elsewhere, the program reports its own directory as both the program and the
// current directory, and opens the help page from there.
TEST_F(Startup, FromAnotherDirectoryFindsItsSkinAndHelp) {
    storeVersion("2.1");
    const QString dir = QFileInfo(SPLICORA_EXE).canonicalPath() + "/";
    const ProgramRun run = start(SPLICORA_EXE);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.report["programDirectory"], dir);
    EXPECT_EQ(run.report["currentDirectory"], dir);
    EXPECT_EQ(run.report["skin"], "applied");
    EXPECT_EQ(run.report["title"], titleFor("2.1"));
    EXPECT_EQ(run.opened, dir + "help/help.html");
    EXPECT_TRUE(QFile::exists(run.opened));
}

// "Open with" from a file manager, or a shell: the files named on the
// command line fill the first and the second video as a browse would; a
// name relative to the folder the program was started in is found there.
TEST_F(Startup, FilesOnTheCommandLineFillTheVideos) {
    if (!SPLICORA_HAVE_VIDEOEDIT_CONTROL) GTEST_SKIP() << "needs the video edit control";
    const QString clip = QString::fromStdString(fixtures::videoWithSound(1.0));
    const QString still = QString::fromStdString(fixtures::stillPng());
    const QString here = temp.path() + "/elsewhere/here.mp4";
    ASSERT_TRUE(QFile::copy(clip, here));
    struct Case {
        const char* name;
        QStringList arguments;
        QString first, second, message;
    };
    // Three names are refused: neither video is filled, and a message box text goes to standard
    // error.
    const Case cases[] = {
        {"one file, by a relative name", {"here.mp4"}, here, "", ""},
        {"two files", {here, still}, here, still, ""},
        {"three files", {here, still, clip}, "", "", "message box: Splicora opens one or two files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = start(SPLICORA_EXE, c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.report["firstVideo"], c.first);
        EXPECT_EQ(run.report["secondVideo"], c.second);
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(run.errors.contains(c.message)) << run.errors.toStdString();
        }
    }
}

// A lone copy of the program in bare/, with no skin file and no stored version, made executable by
// its owner.
TEST_F(Startup, WithoutTheSkinFileItStartsUnskinned) {
    const QString dir = temp.path() + "/bare/";
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::copy(SPLICORA_EXE, dir + "splicora"));
    QFile(dir + "splicora").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ProgramRun run = start(dir + "splicora");
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.report["programDirectory"], QFileInfo(dir).canonicalFilePath() + "/");
    EXPECT_EQ(run.report["skin"], "none");
    // No version is stored, so the title uses an empty version.
    EXPECT_EQ(run.report["title"], titleFor(""));
}

// Installs the build into a private prefix through cmake; DESTDIR is removed so that the files
// land under the prefix itself.
TEST_F(Startup, InstalledLayoutRecordsTheVersionAndRunsThroughItsLink) {
    const QString prefix = temp.path() + "/prefix";
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", temp.path() + "/config");
    env.remove("DESTDIR");
    install.setProcessEnvironment(env);
    install.start(SPLICORA_CMAKE, {"--install", SPLICORA_BUILD_DIR, "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    // The program, its skin and its help live under lib/splicora; the desktop entry and the 32x32
    // icon go under share.
    for (const char* file : {"lib/splicora/splicora", "lib/splicora/Christmas_2006.skf", "lib/splicora/help/help.html",
                             "share/applications/splicora.desktop", "share/icons/hicolor/32x32/apps/splicora.png"})
        EXPECT_TRUE(QFile::exists(prefix + "/" + file)) << file;
    // bin/splicora must be a symbolic link that resolves to the program under lib/splicora.
    const QFileInfo link(prefix + "/bin/splicora");
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.canonicalFilePath(), QFileInfo(prefix + "/lib/splicora/splicora").canonicalFilePath());

    QFile store(temp.path() + "/config/splicora/registry");
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_TRUE(store.readAll().contains("Software\\Splicora\\Version=1.0.0.1\n"));

    const ProgramRun run = start(prefix + "/bin/splicora");
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Run through the link, the program directory is the link target's directory, not bin/.
    const QString dir = QFileInfo(prefix + "/lib/splicora").canonicalFilePath() + "/";
    EXPECT_EQ(run.report["programDirectory"], dir);
    EXPECT_EQ(run.report["skin"], "applied");
    EXPECT_EQ(run.report["title"], titleFor("1.0.0.1"));
    EXPECT_EQ(run.opened, dir + "help/help.html");
}

}  // namespace

// The main window: its size and the page in it, keys that must not end it,
// the help command and the About box.
#include "app/AboutDialog.h"
#include "app/HelpWindow.h"
#include "app/MainDialog.h"
#include "res/Resource.h"

#include "FakeVideoEdit.h"
#include "ModalAnswerer.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each test runs with its own config directory and open log under a fresh temporary directory,
// plus a fake video edit factory and a queue of answers for modal windows.
class MainDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // The store written here holds version 2.1, which the main window's title shows as
        // "Splicora V2.1".
        qputenv("XDG_CONFIG_HOME", temp.path().toLocal8Bit());
        QDir().mkpath(temp.path() + "/splicora");
        QFile store(temp.path() + "/splicora/registry");
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write("Software\\Splicora\\Version=2.1\n");
        store.close();
        // Document opens are recorded to this file, which opened() reads back.
        qputenv("SPLICORA_OPEN_LOG", openLog().toLocal8Bit());
        // A fixed program directory, so the help path that the F1 test expects is known in
        // advance.
        g_programDirectory = "/opt/splicora/";
    }
    void TearDown() override { qunsetenv("SPLICORA_OPEN_LOG"); }
    QString openLog() const { return temp.path() + "/open.log"; }
    // Empty when nothing was opened and so no log was written.
    QString opened() const {
        QFile f(openLog());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir temp;
    fake::FakeVideoEditFactory factory;
    fake::ModalAnswerer answers;
};

// The page is inset 2 units at the top and left and reaches the window's other edges: at 800 x 720
// that leaves 798 x 718 at (2, 2). Return, Escape and Enter in the edit boxes must leave the
// window open; only the close box ends it, with IDCANCEL.
TEST_F(MainDialog, CarriesThePageKeepsItOpenOnStrayKeysAndClosesByItsCloseBox) {
    CMainDialog dlg;
    answers.next([&](QWidget* w) {
        EXPECT_EQ(g_mainWindow, &dlg);
        EXPECT_EQ(w->size(), QSize(800, 720));
        EXPECT_EQ(w->pos(), QPoint(0, 0));
        EXPECT_EQ(w->windowTitle(), "Splicora V2.1");
        EXPECT_FALSE(w->windowIcon().isNull());
        QWidget* page = dlg.m_composePage.GetSafeHwnd();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->parentWidget(), w);
        EXPECT_EQ(page->geometry(), QRect(2, 2, 798, 718));
        EXPECT_TRUE(page->isVisible());

        QWidget* box = dlg.m_composePage.GetDlgItem(res::IDC_FIRST_VIDEO_START);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Escape);
        QTest::keyClick(dlg.m_composePage.GetDlgItem(res::IDC_TRANSITION_END), Qt::Key_Enter);
        EXPECT_TRUE(w->isVisible());
        w->close();  // the close box
    });
    EXPECT_EQ(dlg.DoModal(), fw::IDCANCEL);
    // Exactly one video edit control is made, and no message box was shown.
    EXPECT_EQ(factory.created(), 1);
    EXPECT_TRUE(answers.messages().empty());
}

TEST_F(MainDialog, F1OpensTheHelpPageInTheProgramDirectory) {
    CMainDialog dlg;
    answers.next([&](QWidget* w) {
        QApplication::setActiveWindow(w);
        QWidget* box = dlg.m_composePage.GetDlgItem(res::IDC_FRAME_RATE);
        box->setFocus();
        // A different current directory proves that the help path comes from g_programDirectory,
        // not from the working directory.
        QDir::setCurrent(QDir::tempPath());  // as a file dialog may leave it
        QTest::keyClick(box, Qt::Key_F1);
        w->close();
    });
    dlg.DoModal();
    EXPECT_EQ(opened(), "/opt/splicora/help/help.html\n");
}

// As a user reaches it: a right click on an empty part of the page, then the
// menu's About entry.
// When the desktop cannot open the page, it shows in a window of the program.
TEST_F(MainDialog, F1ShowsTheHelpInItsOwnWindowWhenTheDesktopCannot) {
    // Two levels up from the test binary, then app/, is where help/help.html sits in the build;
    // the HelpWindow test uses the same path.
    const QString programDir = QDir(QCoreApplication::applicationDirPath()).absolutePath() + "/../../app/";
    struct Case {
        const char* name;
        std::string directory;
        QString contains;  // in the window's text
    };
    const Case cases[] = {
        {"the page", programDir.toStdString(), "Joining two clips"},
        {"a missing page", temp.path().toStdString() + "/nowhere/", "is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_programDirectory = c.directory;
        // Pointing the log at a folder makes the write fail, so the program falls back to its own
        // help window.
        qputenv("SPLICORA_OPEN_LOG", temp.path().toLocal8Bit());  // a folder: the "desktop" refuses
        CMainDialog dlg;
        QString shown;
        answers.next([&](QWidget* w) {
            QApplication::setActiveWindow(w);
            QTest::keyClick(dlg.m_composePage.GetDlgItem(res::IDC_FRAME_RATE), Qt::Key_F1);
            // Finds the visible top-level window holding the QTextBrowser named helpPage, keeps
            // its text and closes it before the main window closes.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* page = top->findChild<QTextBrowser*>("helpPage"); page && top->isVisible()) {
                    shown = page->toPlainText();
                    top->close();
                }
            w->close();
        });
        dlg.DoModal();
        EXPECT_TRUE(shown.contains(c.contains)) << shown.left(200).toStdString();
    }
}

// The help window draws no SVG: the page's diagram must reach it as a
// picture, not as its labels strewn through the text.
TEST(HelpWindow, ShowsTheDiagramAsAPicture) {
    const QString page = QDir(QCoreApplication::applicationDirPath()).absolutePath() + "/../../app/help/help.html";
    QWidget* window = showHelpWindow(page, nullptr);
    auto* browser = window->findChild<QTextBrowser*>("helpPage");
    ASSERT_NE(browser, nullptr);
    const QString text = browser->toPlainText();
    EXPECT_FALSE(text.contains("first clip second clip")) << "the diagram's labels show as words";
    EXPECT_FALSE(text.contains("cut + start (start")) << "the diagram's labels show as words";
    // Overwritten for each image fragment, so the result rests on the last picture found.
    bool drawn = false;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
            if (!image.isValid()) continue;
            const QVariant resource = browser->document()->resource(QTextDocument::ImageResource, QUrl(image.name()));
            // The document may hold the resource as a QImage or as a QPixmap; both are reduced to
            // a QImage.
            const QImage picture =
                resource.value<QImage>().isNull() ? resource.value<QPixmap>().toImage() : resource.value<QImage>();
            EXPECT_FALSE(picture.isNull()) << image.name().toStdString() << " does not load";
            // Drawn, not blank: the clips' two colours are in it.
            drawn = !picture.isNull() && picture.pixelColor(picture.width() / 4, picture.height() * 57 / 150) !=
                                             picture.pixelColor(picture.width() * 3 / 4, picture.height() * 57 / 150);
        }
    EXPECT_TRUE(drawn) << "no picture of the diagram in the help window";
    window->close();
}

TEST_F(MainDialog, AboutBoxFromARightClickOnThePage) {
    CMainDialog dlg;
    QString caption, text, entry;
    answers.next([&](QWidget* w) {
        QApplication::setActiveWindow(w);
        QWidget* page = dlg.m_composePage.GetSafeHwnd();
        ASSERT_NE(page, nullptr);
        QPoint empty(-1, -1);
        // Scans a 7-pixel grid from (5, 5) for the first point with no child widget; the break
        // ends the row, and the outer condition stops the scan once a point is found.
        for (int y = 5; y < page->height() && empty.x() < 0; y += 7)
            for (int x = 5; x < page->width(); x += 7)
                if (!page->childAt(x, y)) {
                    empty = QPoint(x, y);
                    break;
                }
        ASSERT_GE(empty.x(), 0);
        // The menu is a popup, not a modal window: pick its entry when it shows.
        QTimer pick;
        // Polls every 10 ms until a popup menu with actions is active, then stops, records the
        // first entry's text and triggers it with Return.
        QObject::connect(&pick, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || menu->actions().isEmpty()) return;
            pick.stop();
            entry = menu->actions().first()->text();
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
        });
        pick.start(10);
        // Queued second, so it answers the About box that the menu entry opens.
        answers.next([&](QWidget* about) {
            caption = about->windowTitle();
            for (auto* label : about->findChildren<QLabel*>())
                if (!label->text().isEmpty()) text = label->text();
            fake::pressOk(about);
        });
        // A synthetic mouse context-menu event at the empty point, delivered directly to the page.
        QContextMenuEvent click(QContextMenuEvent::Mouse, empty, page->mapToGlobal(empty));
        QApplication::sendEvent(page, &click);
        w->close();
    });
    dlg.DoModal();
    // The program's own name and the project's one version, as the title and the package show them.
    EXPECT_EQ(entry, "&About Splicora...");
    EXPECT_EQ(caption, "About Splicora");
    EXPECT_EQ(text, "Splicora Version " SPLICORA_PROJECT_VERSION);
    // Both queued answers were used: the main window's and the About box's.
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_EQ(g_mainWindow, &dlg);
}

TEST(AboutBox, OkClosesIt) {
    fake::ModalAnswerer answers;
    CAboutDialog about;
    // Return triggers the default OK button, so DoModal returns IDOK.
    answers.next([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
    EXPECT_EQ(about.DoModal(), fw::IDOK);
}

}  // namespace

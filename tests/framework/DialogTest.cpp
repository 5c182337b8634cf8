// Modal runs and their end codes, posted messages, key handling in pages,
// control bindings and the handler boundary.
#include "framework/Controls.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/HandlerGuard.h"

#include "ModalAnswerer.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An application message number above WM_USER, handled only by TestDialog's addMessage entry.
constexpr unsigned kPing = fw::WM_USER + 7;

// A child template is used for the property page, and the popup template for modal runs. Both hold
// edit 100, OK as default button 1, Cancel 2, and an Act button 101.
fw::DialogTemplate makeTemplate(bool child) {
    fw::DialogTemplate t;
    t.caption = QStringLiteral("Test");
    t.size = QSize(120, 60);
    t.style = child ? fw::kChild : (fw::kPopup | fw::kCaption | fw::kSysMenu);
    auto add = [&t](int id, fw::ItemKind kind, const char* caption, int x, int y) {
        fw::DialogItem i;
        i.id = id;
        i.kind = kind;
        i.caption = QString::fromLatin1(caption);
        i.style = fw::kTabStop;
        i.rect = QRect(x, y, 50, 14);
        t.items.push_back(i);
    };
    add(100, fw::ItemKind::Edit, "", 5, 5);
    add(1, fw::ItemKind::DefPushButton, "OK", 5, 30);
    add(2, fw::ItemKind::PushButton, "Cancel", 60, 30);
    add(101, fw::ItemKind::PushButton, "Act", 60, 5);
    return t;
}

const fw::DialogTemplate& popupTemplate() {
    static const fw::DialogTemplate t = makeTemplate(false);
    return t;
}
const fw::DialogTemplate& childTemplate() {
    static const fw::DialogTemplate t = makeTemplate(true);
    return t;
}

class TestDialog : public fw::Dialog {
public:
    explicit TestDialog(const fw::DialogTemplate& t = popupTemplate()) : fw::Dialog(t) {
        // Each delivered kPing is appended with its two parameters, so tests can count deliveries
        // and check their arguments.
        addMessage(kPing, [this](fw::WPARAM w, fw::LPARAM l) {
            pings.push_back({w, l});
            return fw::LRESULT(0);
        });
        // The Act command always throws AutomationError partway through, so actFinished shows
        // whether anything after the throw ran.
        addCommand(101, [this] {
            ++actStarted;
            throw fw::AutomationError("The control refused the call.");
            ++actFinished;  // never reached
        });
    }
    // DDX_Control binds edit to widget 100, and DDX_Text converts that box's text to value, so a
    // non-number makes OK fail.
    void DoDataExchange(fw::DataExchange& dx) override {
        fw::DDX_Control(dx, 100, edit);
        fw::DDX_Text(dx, 100, value);
    }
    std::vector<std::pair<fw::WPARAM, fw::LPARAM>> pings;
    fw::Edit edit;
    double value = 0;
    int actStarted = 0;
    int actFinished = 0;
};

class TestPage : public fw::PropertyPage {
public:
    TestPage() : fw::PropertyPage(childTemplate()) {}
};

// QTest::keyClick sends a press and a release to the given widget.
void key(QWidget* target, Qt::Key k) { QTest::keyClick(target, k); }

TEST(ModalRun, EndCodesFromButtonsKeysAndCloseRequests) {
    struct Case {
        const char* how;
        std::function<void(TestDialog&, QWidget*)> end;
        int expected;
    };
    const Case cases[] = {
        {"OK button", [](TestDialog&, QWidget* w) { fake::pressOk(w); }, fw::IDOK},
        {"Cancel button", [](TestDialog&, QWidget* w) { fake::pressCancel(w); }, fw::IDCANCEL},
        {"Esc", [](TestDialog& d, QWidget*) { key(d.GetDlgItem(100), Qt::Key_Escape); }, fw::IDCANCEL},
        {"Enter takes the default button", [](TestDialog& d, QWidget*) { key(d.GetDlgItem(100), Qt::Key_Return); },
         fw::IDOK},
        {"posted WM_CLOSE", [](TestDialog& d, QWidget*) { fw::PostMessage(d, fw::WM_CLOSE, 0, 0); }, fw::IDCANCEL},
        {"close box", [](TestDialog&, QWidget* w) { w->close(); }, fw::IDCANCEL},
    };
    for (const auto& c : cases) {
        fake::ModalAnswerer answers;
        TestDialog dlg;
        // answers.next registers a callback that runs on the next modal window, so the case ends
        // the dialog while DoModal is blocking.
        answers.next([&](QWidget* w) { c.end(dlg, w); });
        EXPECT_EQ(dlg.DoModal(), c.expected) << c.how;
        // Once DoModal returns, the dialog's window has been destroyed.
        EXPECT_EQ(dlg.GetSafeHwnd(), nullptr) << c.how;
    }
}

TEST(ModalRun, OkWithABadNumberStaysOpen) {
    fake::ModalAnswerer answers;
    TestDialog dlg;
    answers.next([&](QWidget* w) {
        qobject_cast<QLineEdit*>(dlg.GetDlgItem(100))->setText("twelve");
        fake::pressOk(w);  // refused: the prompt shows and the dialog stays
        // The refused OK leaves the dialog open, so a timer fixes the text and presses OK again 50
        // ms later.
        QTimer::singleShot(50, [&dlg] {
            qobject_cast<QLineEdit*>(dlg.GetDlgItem(100))->setText("12");
            fake::pressOk(dlg.GetSafeHwnd());
        });
    });
    EXPECT_EQ(dlg.DoModal(), fw::IDOK);
    EXPECT_EQ(dlg.value, 12);
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0].toStdString(), fw::kPromptNumber);
}

TEST(PostedMessages, ReachOnlyTheWindowTheyWerePostedTo) {
    fake::ModalAnswerer answers;
    TestDialog dlg;
    // Without a window, PostMessage reports failure and queues nothing.
    EXPECT_FALSE(fw::PostMessage(dlg, kPing, 1, 1));  // no window: reaches nothing

    answers.next([&](QWidget* w) {
        EXPECT_TRUE(fw::PostMessage(dlg, kPing, 2, -2));
        EXPECT_TRUE(dlg.pings.empty());  // queued, not sent
        QCoreApplication::sendPostedEvents(w);
        // This post is still queued when Cancel closes the window, and it must never reach a
        // handler.
        fw::PostMessage(dlg, kPing, 3, 3);  // still queued when the window goes
        fake::pressCancel(w);
    });
    dlg.DoModal();
    ASSERT_EQ(dlg.pings.size(), 1u);
    EXPECT_EQ(dlg.pings[0], std::make_pair(fw::WPARAM(2), fw::LPARAM(-2)));

    answers.next([&](QWidget* w) {
        QCoreApplication::sendPostedEvents(w);
        fake::pressCancel(w);
    });
    dlg.DoModal();
    // Flushing every posted event after both runs still leaves only the first ping, so the
    // leftover never reaches the reopened dialog.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dlg.pings.size(), 1u);
}

// On a property page, Return, Esc and an IDCANCEL command each leave the page open and visible.
TEST(PropertyPage, EnterAndEscEndNothing) {
    TestPage page;
    ASSERT_TRUE(page.Create(nullptr));
    QWidget* edit = page.GetDlgItem(100);
    key(edit, Qt::Key_Return);
    key(edit, Qt::Key_Escape);
    page.OnCommand(fw::IDCANCEL);
    EXPECT_NE(page.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(page.GetSafeHwnd()->isVisible());
}

TEST(ControlBinding, AttachesOncePerWindowAndLetsGoWithIt) {
    fake::ModalAnswerer answers;
    TestDialog dlg;
    QWidget* first = nullptr;
    answers.next([&](QWidget* w) {
        first = dlg.edit.widget();
        EXPECT_EQ(first, dlg.GetDlgItem(100));
        dlg.UpdateData(false);
        // A second exchange on the same window keeps the existing binding instead of attaching
        // again.
        EXPECT_EQ(dlg.edit.widget(), first);
        fake::pressCancel(w);
    });
    dlg.DoModal();
    // Closing the window detaches the control, and SetWindowText on it then has no effect.
    EXPECT_FALSE(dlg.edit.isAttached());
    dlg.edit.SetWindowText("ignored without a window");
    EXPECT_TRUE(dlg.edit.GetWindowText().isEmpty());
}

TEST(HandlerGuard, AnAutomationErrorEndsTheHandlerWithOneMessage) {
    fake::ModalAnswerer answers;
    TestDialog dlg;
    answers.next([&](QWidget* w) {
        // HandlerGuard catches the AutomationError from the Act handler and shows its text once
        // through the message box that ModalAnswerer records.
        qobject_cast<QPushButton*>(dlg.GetDlgItem(101))->click();
        QTimer::singleShot(50, [w] { fake::pressCancel(w); });
    });
    EXPECT_EQ(dlg.DoModal(), fw::IDCANCEL);
    EXPECT_EQ(dlg.actStarted, 1);
    EXPECT_EQ(dlg.actFinished, 0);
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0].toStdString(), "The control refused the call.");

    // A handler that succeeds shows nothing.
    EXPECT_TRUE(fw::HandlerGuard::run([] {}));
    EXPECT_EQ(answers.messages().size(), 1u);
}

}  // namespace

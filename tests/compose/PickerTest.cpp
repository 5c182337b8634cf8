// The transition picker and the "Add" button, against the recording control.
#include "HandlerFixture.h"

#include "compose/TransitionPickerDialog.h"

#include <QListWidget>
#include <QTest>

using namespace pagetest;
using namespace res;

namespace {

// How the queued answer treats the picker: choose the case's row and press OK, press OK with no
// row, cancel (after choosing a row when row is 0 or more), or double-click the row and then press
// Return.
enum class Answer { OkOnRow, OkWithNothing, Cancel, DoubleClickThenEnter };

// A row of -1 means no row is touched; expectedId is -1 when OK is pressed with nothing chosen and
// 0 after Cancel, as the table below shows.
struct PickerCase {
    const char* name;
    std::vector<std::string> offered;
    bool nullCollection;  // the control hands out no collection object
    Answer answer;
    int row;
    QStringList expectedList;
    Log expectedLog;
    std::string expectedName;
    int16_t expectedId;
};

// The control calls expected from one Add: the collection and its Count, then the collection again
// and one Item per entry; readsFor(2) gives six entries, ending "get Transitions", "Item(VT_I2
// 1)".
Log readsFor(int count) {
    Log log = {"get Transitions", "Count"};
    for (int i = 0; i < count; ++i) {
        log.push_back("get Transitions");
        log.push_back("Item(VT_I2 " + std::to_string(i) + ")");
    }
    return log;
}

class Picker : public HandlerTest {};

TEST_F(Picker, ListsTheControlsOrderAndStoresTheChoice) {
    const std::vector<std::string> three = {"Wipe left", "Fade", "Circle open"};
    const QStringList threeShown = {"Wipe left", "Fade", "Circle open"};
    const PickerCase cases[] = {
        {"OK on the third", three, false, Answer::OkOnRow, 2, threeShown, readsFor(3), "Circle open", 2},
        {"OK with nothing selected", three, false, Answer::OkWithNothing, -1, threeShown, readsFor(3), "", -1},
        {"Cancel after a choice", three, false, Answer::Cancel, 1, threeShown, readsFor(3), "", 0},
        {"double-click only selects; Enter is OK", three, false, Answer::DoubleClickThenEnter, 1, threeShown,
         readsFor(3), "Fade", 1},
        {"empty collection, OK", {}, false, Answer::OkWithNothing, -1, {}, readsFor(0), "", -1},
        {"empty collection, Cancel", {}, false, Answer::Cancel, -1, {}, readsFor(0), "", 0},
        // Last two: the fake then keeps handing out no collection.
        {"a null collection", three, true, Answer::OkWithNothing, -1, {}, {"get Transitions"}, "", -1},
        {"no value at all", three, true, Answer::Cancel, -1, {}, {"get Transitions"}, "", 0},
    };
    // Every case runs on the same page and control, so lines below reset the earlier choice, the
    // typed time, the offered names and the log first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier choice, and a transition time typed but not yet read.
        page.m_transitionName = "Earlier", page.m_transitionId = 7, page.m_transitionEnd = 3;
        page.UpdateData(false);
        // The box now shows 9 while the member still holds 3, so m_transitionEnd can only become 9
        // if Add reads the boxes before it stores the choice.
        setBoxText(IDC_TRANSITION_END, "9");
        fake->transitionNames = c.offered;
        // With no collection, Cancel gets an empty value and OK gets a null object; in both, the
        // log expects only the single "get Transitions" read.
        if (c.nullCollection)
            fake->setResult(dispid::Transitions,
                            c.answer == Answer::Cancel ? fw::Variant() : fw::Variant::dispatch(nullptr));
        // Clears the setup calls, so only the calls made by Add are compared with expectedLog.
        fake->clearLog();

        QStringList listed;
        bool openAfterDoubleClick = false;
        answers.next([&](QWidget* modal) {
            auto* list = modal->findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
            switch (c.answer) {
            case Answer::OkOnRow:
                list->setCurrentRow(c.row);
                fake::pressOk(modal);
                break;
            case Answer::OkWithNothing: fake::pressOk(modal); break;
            case Answer::Cancel:
                if (c.row >= 0) list->setCurrentRow(c.row);
                fake::pressCancel(modal);
                break;
            case Answer::DoubleClickThenEnter: {
                const QRect row = list->visualItemRect(list->item(c.row));
                // The double-click only selects the row; openAfterDoubleClick records that the
                // picker is still visible, and the Return key then accepts it.
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
                openAfterDoubleClick = modal->isVisible();
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Return);
                break;
            }
            }
        });
        page.OnCommand(IDC_ADD_TRANSITION);

        EXPECT_EQ(listed, c.expectedList);
        EXPECT_EQ(fake->log(), c.expectedLog);
        EXPECT_EQ(page.m_transitionName, c.expectedName);
        EXPECT_EQ(page.m_transitionId, c.expectedId);
        EXPECT_EQ(boxText(IDC_TRANSITION_NAME), QString::fromStdString(c.expectedName));
        EXPECT_EQ(boxText(IDC_TRANSITION_ID), QString::number(c.expectedId));
        EXPECT_EQ(boxText(IDC_TRANSITION_END), "9");  // typed before Add: read first, kept
        EXPECT_EQ(page.m_transitionEnd, 9.0);
        if (c.answer == Answer::DoubleClickThenEnter) {
            EXPECT_TRUE(openAfterDoubleClick);
        }
        EXPECT_EQ(page.m_transportState, "STOP");
        // Zero pending answers shows the picker opened and was answered in every case, even with
        // an empty or null collection.
        EXPECT_EQ(answers.pending(), 0);
    }
    EXPECT_TRUE(answers.messages().empty());
}

}  // namespace

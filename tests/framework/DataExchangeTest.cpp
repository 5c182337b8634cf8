// The text forms of the data exchange and the exchange on a small dialog.
#include "framework/DataExchange.h"
#include "framework/Dialog.h"

#include "ModalAnswerer.h"
#include "QtPrinters.h"

#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// formatDouble keeps at most 15 significant digits and drops trailing zeros. It switches to
// exponent form for large or tiny values: 1/3 shows fifteen threes, 1e15 gives "1e+15", and
// 999999999999999 stays plain.
TEST(DataExchangeText, DoublesShowFifteenSignificantDigits) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},       {12.5, "12.5"},  {3.25, "3.25"},
        {0.1, "0.1"},     {-7.0, "-7"},    {1.0 / 3.0, "0.333333333333333"},
        {29.97, "29.97"}, {1e-7, "1e-07"}, {123456789012345678.0, "1.23456789012346e+17"},
        {100.0, "100"},   {1e15, "1e+15"}, {999999999999999.0, "999999999999999"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(fw::formatDouble(value).toStdString(), text) << value;
}

// Surrounding spaces are accepted. Any other stray character, a comma decimal, nan, inf, an
// overflowing exponent such as 1e999, or blank text gives no value.
TEST(DataExchangeText, NumbersParseOnlyWhenTheWholeTextIsOne) {
    EXPECT_EQ(fw::parseDouble(" 12.5 "), 12.5);
    EXPECT_EQ(fw::parseDouble("+3"), 3.0);
    EXPECT_EQ(fw::parseDouble("-0.25"), -0.25);
    EXPECT_EQ(fw::parseDouble("1e3"), 1000.0);
    for (const char* bad : {"", "  ", "12abc", "1,5", "abc", "nan", "inf", "1e999", "--1", "1 2"})
        EXPECT_FALSE(fw::parseDouble(QString::fromLatin1(bad))) << bad;

    // The bounds are inclusive: 32767 and -32768 pass, and one past either end is refused. Decimal
    // points, hex and exponents are not integers here.
    EXPECT_EQ(fw::parseInteger("32767", INT16_MIN, INT16_MAX), 32767);
    EXPECT_EQ(fw::parseInteger(" -32768", INT16_MIN, INT16_MAX), -32768);
    for (const char* bad : {"32768", "-32769", "12.0", "", "0x10", "7e2"})
        EXPECT_FALSE(fw::parseInteger(QString::fromLatin1(bad), INT16_MIN, INT16_MAX)) << bad;
    // Text beyond the int32 range is refused rather than wrapped.
    EXPECT_FALSE(fw::parseInteger("2147483648", INT32_MIN, INT32_MAX));
}

// A dialog with a text, two numbers, a 16-bit number and a radio group of three.
fw::DialogTemplate smallTemplate() {
    // Edits 10 to 13 back name, first, second and small. kGroup on radio 20 opens the radio group,
    // and kGroup on label 30 opens the next one, so the group is exactly 20, 21 and 22.
    fw::DialogTemplate t;
    t.size = QSize(200, 100);
    t.style = fw::kChild;
    auto add = [&t](int id, fw::ItemKind kind, uint32_t style, int y) {
        fw::DialogItem i;
        i.id = id;
        i.kind = kind;
        i.style = style;
        i.rect = QRect(5, y, 80, 12);
        t.items.push_back(i);
    };
    add(10, fw::ItemKind::Edit, fw::kTabStop, 0);
    add(11, fw::ItemKind::Edit, fw::kTabStop, 14);
    add(12, fw::ItemKind::Edit, fw::kTabStop, 28);
    add(13, fw::ItemKind::Edit, fw::kTabStop, 42);
    add(20, fw::ItemKind::AutoRadio, fw::kGroup, 56);
    add(21, fw::ItemKind::AutoRadio, 0, 66);
    add(22, fw::ItemKind::AutoRadio, 0, 76);
    add(30, fw::ItemKind::Label, fw::kGroup, 86);
    return t;
}

class SmallDialog : public fw::Dialog {
public:
    SmallDialog() : fw::Dialog(tmpl()) {}
    // The function-local static builds the template once and keeps it alive for every dialog
    // constructed from it.
    static const fw::DialogTemplate& tmpl() {
        static const fw::DialogTemplate t = smallTemplate();
        return t;
    }
    // Order matters: a pull stops at the first box that fails, so members exchanged later keep
    // their old values.
    void DoDataExchange(fw::DataExchange& dx) override {
        fw::DDX_Text(dx, 10, name);
        fw::DDX_Text(dx, 11, first);
        fw::DDX_Text(dx, 12, second);
        fw::DDX_Text(dx, 13, small);
        fw::DDX_Radio(dx, 20, choice);
    }
    std::string name = "old";
    double first = 1;
    double second = 2;
    int16_t small = 3;
    // -1 stands for no radio checked, both when pushed and when pulled.
    int32_t choice = -1;

    QLineEdit* edit(int id) { return qobject_cast<QLineEdit*>(GetDlgItem(id)); }
    QRadioButton* radio(int id) { return qobject_cast<QRadioButton*>(GetDlgItem(id)); }
};

TEST(DataExchange, RadioGroupTakesItsIndexAndMinusOneChecksNone) {
    SmallDialog dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    EXPECT_FALSE(dlg.radio(20)->isChecked() || dlg.radio(21)->isChecked() || dlg.radio(22)->isChecked());

    dlg.choice = 2;
    // UpdateData(false) pushes members into the controls. UpdateData(true) pulls them back and
    // returns false when a box does not convert.
    dlg.UpdateData(false);
    EXPECT_TRUE(dlg.radio(22)->isChecked());
    dlg.choice = -1;
    dlg.UpdateData(false);
    EXPECT_FALSE(dlg.radio(20)->isChecked() || dlg.radio(21)->isChecked() || dlg.radio(22)->isChecked());
    EXPECT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.choice, -1);

    dlg.radio(21)->click();
    EXPECT_TRUE(dlg.UpdateData(true));
    // Radio 21 is the second in its group, so the pulled index is 1.
    EXPECT_EQ(dlg.choice, 1);
    // The group stays exclusive after a push of -1.
    dlg.radio(20)->click();
    EXPECT_FALSE(dlg.radio(21)->isChecked());
}

TEST(DataExchange, PullStopsAtTheFirstBadNumberWithAPromptAndFocus) {
    // ModalAnswerer records each prompt text instead of leaving it waiting for a user.
    fake::ModalAnswerer answers;
    SmallDialog dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    // The window is shown so that focus can move to the failing box.
    dlg.GetSafeHwnd()->show();
    dlg.edit(10)->setText("new");
    dlg.edit(11)->setText("12x");
    dlg.edit(12)->setText("9");
    dlg.edit(13)->setText("4");
    dlg.radio(22)->click();

    // "12x" in box 11 is the first bad number, so only name, which comes before it, is taken.
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.name, "new");  // before the bad box: taken
    EXPECT_EQ(dlg.first, 1);     // the bad box and after it: unchanged
    EXPECT_EQ(dlg.second, 2);
    EXPECT_EQ(dlg.small, 3);
    EXPECT_EQ(dlg.choice, -1);
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0].toStdString(), fw::kPromptNumber);
    EXPECT_EQ(dlg.GetSafeHwnd()->focusWidget(), dlg.edit(11));

    dlg.edit(11)->setText("12");
    // 40000 exceeds the int16 range. First and second are taken before box 13 fails with the
    // short-number prompt, and small stays 3.
    dlg.edit(13)->setText("40000");
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.first, 12);
    EXPECT_EQ(dlg.second, 9);
    EXPECT_EQ(dlg.small, 3);
    ASSERT_EQ(answers.messages().size(), 2u);
    EXPECT_EQ(answers.messages()[1].toStdString(), fw::kPromptShort);
}

// Before Create there is no window, so both directions return false.
TEST(DataExchange, NoWindowNoExchange) {
    SmallDialog dlg;
    EXPECT_FALSE(dlg.UpdateData(false));
    EXPECT_FALSE(dlg.UpdateData(true));
}

}  // namespace

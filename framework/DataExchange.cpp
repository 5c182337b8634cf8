/*
 * Implements the exchange between dialog fields and item windows. Each DDX_ function finds its
 * window through DataExchange::item, then either writes the field into it or, when
 * m_bSaveAndValidate is set, reads the text back and parses it. Numbers go through std::to_chars
 * and std::from_chars, so the text never depends on the locale: "3,5" is rejected, not read as
 * 3.5. A pull that cannot parse calls fail, which throws Failure and abandons the rest of the
 * exchange.
 */
#include "framework/DataExchange.h"

#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "framework/MessageBox.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace fw {

QWidget* DataExchange::item(int id) const {
    QWidget* w = dialog.GetDlgItem(id);
    if (!w) throw std::logic_error("the dialog has no item " + std::to_string(id) + " to exchange");
    return w;
}

void DataExchange::fail(QWidget* item, const QString& prompt) {
    AfxMessageBox(prompt);
    // Only a line edit gets its text selected, so the user can type over the bad value at once;
    // any other item just takes the focus.
    item->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(item)) edit->selectAll();
    // Failure carries nothing. Dialog::UpdateData catches it and answers false.
    throw Failure{};
}

QString formatDouble(double value) {
    char buf[64];
    // With 15 significant digits in general form, 0.1 gives "0.1", 1.0/3 gives "0.333333333333333"
    // and 1e20 gives "1e+20". A 64-byte buffer holds any of these.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}

namespace {

// Blanks around a number are allowed, as is a leading plus sign.
std::string numberText(const QString& text) {
    std::string s = text.trimmed().toStdString();
    // std::from_chars rejects a leading '+', so it is removed here. A leading '-' is left for the
    // parse.
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    return s;
}

}  // namespace

std::optional<double> parseDouble(const QString& text) {
    const std::string s = numberText(text);
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed, so "12abc" is rejected even though 12 parses. isfinite
    // rejects "inf" and "nan", which from_chars accepts. A value too large for a double, such as
    // "1e999", fails through ec.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int64_t> parseInteger(const QString& text, int64_t low, int64_t high) {
    const std::string s = numberText(text);
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value beyond int64 fails through ec. Values outside low..high are rejected with both
    // bounds inclusive, so "40000" fails for a 16-bit field.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || v < low || v > high) return std::nullopt;
    return v;
}

void DDX_Control(DataExchange& dx, int id, Wnd& control) {
    // isAttached reads a QPointer that turns null when the window is destroyed. A later exchange
    // on a new window therefore attaches again.
    if (!control.isAttached()) control.attach(dx.item(id));
}

void DDX_Text(DataExchange& dx, int id, QString& value) {
    QWidget* w = dx.item(id);
    if (dx.m_bSaveAndValidate) value = itemText(w);
    else setItemText(w, value);
}

void DDX_Text(DataExchange& dx, int id, std::string& value) {
    QString text = QString::fromStdString(value);
    DDX_Text(dx, id, text);
    // The field is written back only on a pull; a push leaves it untouched.
    if (dx.m_bSaveAndValidate) value = text.toStdString();
}

void DDX_Text(DataExchange& dx, int id, double& value) {
    QWidget* w = dx.item(id);
    if (!dx.m_bSaveAndValidate) {
        setItemText(w, formatDouble(value));
        return;
    }
    auto parsed = parseDouble(itemText(w));
    if (!parsed) dx.fail(w, QString::fromLatin1(kPromptNumber));
    // fail never returns, so this line is reached only with a parsed value.
    value = *parsed;
}

void DDX_Text(DataExchange& dx, int id, int32_t& value) {
    QWidget* w = dx.item(id);
    if (!dx.m_bSaveAndValidate) {
        setItemText(w, QString::number(value));
        return;
    }
    auto parsed = parseInteger(itemText(w), INT32_MIN, INT32_MAX);
    if (!parsed) dx.fail(w, QString::fromLatin1(kPromptInteger));
    value = static_cast<int32_t>(*parsed);
}

void DDX_Text(DataExchange& dx, int id, int16_t& value) {
    QWidget* w = dx.item(id);
    if (!dx.m_bSaveAndValidate) {
        setItemText(w, QString::number(value));
        return;
    }
    auto parsed = parseInteger(itemText(w), INT16_MIN, INT16_MAX);
    if (!parsed) dx.fail(w, QString::fromLatin1(kPromptShort));
    value = static_cast<int16_t>(*parsed);
}

void DDX_Radio(DataExchange& dx, int id, int32_t& value) {
    // The result is unused; the call is kept for its throw on an unknown id, since radioGroup
    // would just answer an empty group.
    dx.item(id);
    const auto group = dx.dialog.radioGroup(id);
    if (dx.m_bSaveAndValidate) {
        // The field ends as -1 when no button is checked. If several are checked, the last one in
        // the group wins.
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (group[i] && group[i]->isChecked()) value = static_cast<int32_t>(i);
        return;
    }
    // An exclusive group refuses to uncheck its last button; -1 needs that.
    QButtonGroup* buttons = group.empty() || !group[0] ? nullptr : group[0]->group();
    if (buttons) buttons->setExclusive(false);
    for (size_t i = 0; i < group.size(); ++i)
        if (group[i]) group[i]->setChecked(static_cast<int32_t>(i) == value);
    if (buttons) buttons->setExclusive(true);
}

void DDX_Check(DataExchange& dx, int id, bool& value) {
    auto* box = qobject_cast<QAbstractButton*>(dx.item(id));
    // An item that is not a button is skipped and leaves the field unchanged.
    if (!box) return;
    if (dx.m_bSaveAndValidate) value = box->isChecked();
    else box->setChecked(value);
}

}  // namespace fw

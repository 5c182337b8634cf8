// Data exchange between a dialog's fields and its item windows.
//
// Push (UpdateData(false)): a string as it is, a double with 15 significant
// digits ("%.15g": 0, 12.5, 3.25), an integer in decimal, a radio group by
// checking the button whose index equals the field (-1 checks none).
// Pull (UpdateData(true)): a string as it is; a number parsed from the text;
// a radio group gives the index of the checked button, or -1. The first text
// that is not a number of the field's type (for a 16-bit field also one
// outside -32768..32767) ends the pull: a prompt is shown, the focus goes to
// that box and the exchange fails. Earlier fields keep their new values.
// Control bindings attach their object to the window once and then leave it.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class QWidget;

namespace fw {

class Dialog;
class Wnd;

class DataExchange {
public:
    struct Failure {};

    DataExchange(Dialog& dialog, bool saveAndValidate) : dialog(dialog), m_bSaveAndValidate(saveAndValidate) {}

    Dialog& dialog;
    const bool m_bSaveAndValidate;

    // The item window with that id; throws std::logic_error when the
    // template has none (a mistake in the dialog's own exchange table).
    QWidget* item(int id) const;
    // Shows `prompt`, focuses `item` and ends the exchange.
    [[noreturn]] void fail(QWidget* item, const QString& prompt);
};

void DDX_Control(DataExchange& dx, int id, Wnd& control);
void DDX_Text(DataExchange& dx, int id, std::string& value);
void DDX_Text(DataExchange& dx, int id, QString& value);
void DDX_Text(DataExchange& dx, int id, double& value);
void DDX_Text(DataExchange& dx, int id, int32_t& value);
void DDX_Text(DataExchange& dx, int id, int16_t& value);
void DDX_Radio(DataExchange& dx, int id, int32_t& value);
// A check box: ticked is true.
void DDX_Check(DataExchange& dx, int id, bool& value);

// The text forms the exchange uses, locale-independent.
QString formatDouble(double value);                      // "%.15g"
std::optional<double> parseDouble(const QString& text);  // finite only
std::optional<int64_t> parseInteger(const QString& text, int64_t low, int64_t high);

inline constexpr const char* kPromptNumber = "Please enter a number.";
inline constexpr const char* kPromptInteger = "Please enter an integer.";
inline constexpr const char* kPromptShort = "Please enter an integer between -32768 and 32767.";

}  // namespace fw

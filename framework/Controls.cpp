/*
 * Gives Qt widgets a small window-style API. Wnd and the control classes forward each call to the
 * matching Qt type, found by cast. When the widget is null or of another type, a call does nothing
 * or returns an empty value. ProgressBarWindow keeps its own low, high and position and maps them
 * onto a QProgressBar range that starts at zero. ControlSite makes a control through a factory and
 * lays its widget out edge to edge inside itself.
 */
#include "framework/Controls.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace fw {

void setItemText(QWidget* item, const QString& text) {
    if (!item) return;
    // The first matching type wins; a widget of any other type gets its window title set.
    if (auto* edit = qobject_cast<QLineEdit*>(item)) {
        edit->setText(text);
        // setText leaves the cursor at the end, so it is moved back to show the start of the text.
        edit->setCursorPosition(0);
    } else if (auto* button = qobject_cast<QAbstractButton*>(item)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(item)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(item)) {
        group->setTitle(text);
    } else {
        item->setWindowTitle(text);
    }
}

QString itemText(const QWidget* item) {
    if (!item) return {};
    if (auto* edit = qobject_cast<const QLineEdit*>(item)) return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(item)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(item)) return label->text();
    if (auto* group = qobject_cast<const QGroupBox*>(item)) return group->title();
    return item->windowTitle();
}

void Wnd::EnableWindow(bool enable) {
    if (widget_) widget_->setEnabled(enable);
}

bool Wnd::IsWindowEnabled() const { return widget_ && widget_->isEnabled(); }

void Wnd::SetWindowText(const QString& text) { setItemText(widget_, text); }

QString Wnd::GetWindowText() const { return itemText(widget_); }

void Wnd::SetFocus() {
    if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

bool Button::isChecked() const {
    auto* button = qobject_cast<QAbstractButton*>(widget());
    return button && button->isChecked();
}

ProgressBarWindow::ProgressBarWindow(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    show();
}

void ProgressBarWindow::setRangeValues(int low, int high) {
    low_ = low;
    high_ = high;
    // A new range can leave the old position outside it, so the position is clamped. The max keeps
    // clamp's bounds ordered when high is below low.
    pos_ = std::clamp(pos_, low_, std::max(low_, high_));
    show();
}

void ProgressBarWindow::setPosition(int pos) {
    pos_ = std::clamp(pos, low_, std::max(low_, high_));
    show();
}

void ProgressBarWindow::show() {
    // QProgressBar treats an empty range as "busy"; a system bar shows it empty.
    if (high_ <= low_) {
        setRange(0, 1);
        setValue(0);
    } else {
        // The Qt range is shifted to start at zero. Low 10, high 50 and position 30 give a range
        // of 0 to 40 at value 20.
        setRange(0, high_ - low_);
        setValue(pos_ - low_);
    }
}

// Null when the widget is not a ProgressBarWindow, which turns the methods below into no-ops.
ProgressBarWindow* ProgressCtrl::bar() const { return dynamic_cast<ProgressBarWindow*>(widget()); }

void ProgressCtrl::SetRange(int low, int high) {
    if (auto* b = bar()) b->setRangeValues(low, high);
}

void ProgressCtrl::SetPos(int pos) {
    if (auto* b = bar()) b->setPosition(pos);
}

int ProgressCtrl::GetPos() const {
    auto* b = bar();
    return b ? b->position() : 0;
}

std::pair<int, int> ProgressCtrl::GetRange() const {
    auto* b = bar();
    // (0, 0) when there is no bar.
    return b ? std::make_pair(b->low(), b->high()) : std::make_pair(0, 0);
}

int ListBox::AddString(const QString& text) {
    auto* list = qobject_cast<QListWidget*>(widget());
    if (!list) return -1;
    list->addItem(text);
    // addItem appends, so the new item's row is the last one.
    return list->count() - 1;
}

int ListBox::GetCount() const {
    auto* list = qobject_cast<QListWidget*>(widget());
    return list ? list->count() : 0;
}

int ListBox::GetCurSel() const {
    auto* list = qobject_cast<QListWidget*>(widget());
    if (!list) return -1;
    const auto selected = list->selectedItems();
    // The row of the first selected item, or -1 when nothing is selected.
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

void ListBox::SetCurSel(int index) {
    auto* list = qobject_cast<QListWidget*>(widget());
    if (!list) return;
    // Any index out of range, -1 included, clears the selection.
    if (index < 0 || index >= list->count()) {
        list->clearSelection();
        return;
    }
    list->setCurrentRow(index);
}

QString ListBox::GetText(int index) const {
    auto* list = qobject_cast<QListWidget*>(widget());
    if (!list || index < 0 || index >= list->count()) return {};
    return list->item(index)->text();
}

ControlSite::ControlSite(QWidget* parent) : QFrame(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void ControlSite::create(const ControlFactory& factory, const QString& classId, const QByteArray& initialState) {
    whyNot_.clear();
    // whyNot_ is cleared first so it can only hold this call's reason; the factory is given it to
    // report into.
    control_ = factory.create(classId, this, initialState, &whyNot_);
    // A control that has no widget is kept but not laid out.
    if (control_ && control_->widget()) layout()->addWidget(control_->widget());
}

ControlSite::~ControlSite() {
    // The control goes while its window (our child) still exists.
    if (control_) control_->advise(nullptr, 0);
    control_.reset();
}

}  // namespace fw

// Control objects bound to a dialog's item windows (edit, button, progress
// bar, list box) and the site that hosts a control created by class id.
// A control object attaches to its window the first time the data exchange
// binds it and detaches when that window is destroyed.
#pragma once

#include "framework/Dispatch.h"

#include <QFrame>
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <memory>
#include <string>
#include <utility>

namespace fw {

// Sets or reads the text of any item window (edit, button, label, group box).
void setItemText(QWidget* item, const QString& text);
QString itemText(const QWidget* item);

class Wnd {
public:
    virtual ~Wnd() = default;
    Wnd() = default;
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    QWidget* widget() const { return widget_; }
    bool isAttached() const { return widget_ != nullptr; }
    virtual void attach(QWidget* window) { widget_ = window; }
    virtual void detach() { widget_ = nullptr; }

    // Each does nothing (or answers empty) while no window is attached.
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    void SetWindowText(const QString& text);
    QString GetWindowText() const;
    void SetFocus();

private:
    QPointer<QWidget> widget_;
};

class Edit : public Wnd {};
class Button : public Wnd {
public:
    bool isChecked() const;
};

// The window of a progress bar item. Keeps the range and position as a
// system progress bar does: a position outside the range shows at the
// nearer end, and an empty range (0 to 0) shows an empty bar.
class ProgressBarWindow : public QProgressBar {
public:
    explicit ProgressBarWindow(QWidget* parent);
    void setRangeValues(int low, int high);
    void setPosition(int pos);
    int low() const { return low_; }
    int high() const { return high_; }
    int position() const { return pos_; }

private:
    void show();
    int low_ = 0, high_ = 100, pos_ = 0;
};

class ProgressCtrl : public Wnd {
public:
    void SetRange(int low, int high);
    void SetPos(int pos);
    int GetPos() const;
    std::pair<int, int> GetRange() const;

private:
    ProgressBarWindow* bar() const;
};

class ListBox : public Wnd {
public:
    int AddString(const QString& text);  // appends; answers the new index
    int GetCount() const;
    int GetCurSel() const;  // -1 when nothing is selected
    void SetCurSel(int index);
    QString GetText(int index) const;
};

// The window that hosts a control created from a template item. Empty (a
// plain frame) when the control could not be created; whyNot() then says why.
class ControlSite : public QFrame {
public:
    explicit ControlSite(QWidget* parent);
    ~ControlSite() override;
    // Creates the control through the factory, as a child of this site.
    void create(const ControlFactory& factory, const QString& classId, const QByteArray& initialState);
    Control* control() const { return control_.get(); }
    const std::string& whyNot() const { return whyNot_; }

private:
    std::unique_ptr<Control> control_;
    std::string whyNot_;
};

}  // namespace fw

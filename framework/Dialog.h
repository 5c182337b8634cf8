// Dialogs and property pages built from a template.
//
// A Dialog object lives longer than its window: the window exists only
// during a modal run (DoModal) or between Create and its destruction.
// While there is no window, GetSafeHwnd() is null, UpdateData fails and
// posted messages reach nothing.
//
// Derived dialogs fill three tables in their constructors: commands (a
// click on an item id), window messages, and control events (control id and
// event DISPID). Every handler runs inside HandlerGuard.
#pragma once

#include "framework/DialogTemplate.h"
#include "framework/Dispatch.h"
#include "framework/Messages.h"

#include <QIcon>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class QRadioButton;
class QWidget;

namespace fw {

class DataExchange;
class DialogWindow;

class Dialog : public EventSink {
public:
    // The template must outlive the dialog (templates are static tables).
    explicit Dialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
    ~Dialog() override;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the window as a modal dialog, runs it until EndDialog, destroys
    // the window and answers the end code.
    virtual int DoModal();
    // Creates the window as a visible child of `parent` (a page).
    bool Create(QWidget* parent);
    void DestroyWindow();

    QWidget* GetSafeHwnd() const;
    QWidget* GetDlgItem(int id) const;
    const DialogTemplate& dialogTemplate() const { return template_; }
    // The buttons of the radio group that starts at `firstId`, in template order.
    std::vector<QRadioButton*> radioGroup(int firstId) const;

    // Pulls the controls into the fields (true) or pushes the fields into
    // the controls (false). Answers false when a pull stopped at a bad text
    // or when there is no window.
    bool UpdateData(bool saveAndValidate = true);
    void EndDialog(int result);

    void SetWindowText(const QString& text);
    QString GetWindowText() const;
    void SetIcon(const QIcon& icon, bool big);
    // Places and sizes the window (pixels). For a top-level window the size is
    // that of its client area.
    void MoveWindow(int x, int y, int width, int height);
    void ShowWindow(bool show);

    // Dispatch through the tables, inside HandlerGuard.
    void OnCommand(int id);
    LRESULT SendMessage(unsigned message, WPARAM wParam, LPARAM lParam);
    bool fireEvent(int controlId, int dispid, const VariantList& args) override;

    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(DataExchange& dx);

protected:
    void addCommand(int id, std::function<void()> handler);
    void addMessage(unsigned message, std::function<LRESULT(WPARAM, LPARAM)> handler);
    void addEvent(int controlId, int dispid, std::function<void(const VariantList&)> handler);

    QWidget* parentWindow() const { return parent_; }

private:
    friend class DialogWindow;
    void buildWindow(QWidget* parent, bool child);
    void buildItems();
    void fitCaption(QWidget* widget, const DialogItem& item, QRect& rect) const;
    void runInitDialog();
    void windowDestroyed();
    int defaultButtonId() const;

    const DialogTemplate& template_;
    QWidget* parent_;
    QPointer<DialogWindow> window_;
    std::map<int, QWidget*> items_;
    std::map<int, std::function<void()>> commands_;
    std::map<unsigned, std::function<LRESULT(WPARAM, LPARAM)>> messages_;
    std::map<std::pair<int, int>, std::function<void(const VariantList&)>> events_;
    int result_ = IDCANCEL;
    bool ended_ = false;
    bool inModalLoop_ = false;
    bool destroying_ = false;
};

// A property page: a child dialog whose OK and Cancel do nothing, so Enter
// or Esc pressed inside it end nothing.
class PropertyPage : public Dialog {
public:
    using Dialog::Dialog;
    void OnOK() override {}
    void OnCancel() override {}
};

// Makes Tab walk the window's tab stops in reading order: row by row from the
// top, left to right within a row (items whose tops lie within a few pixels
// share a row). Items that cannot take the focus are left out.
void setReadingTabOrder(Dialog& dialog);

// Queues a message for the dialog's window. Answers false (and the message
// reaches nothing) while the dialog has no window.
bool PostMessage(Dialog& target, unsigned message, WPARAM wParam, LPARAM lParam);

}  // namespace fw

/*
 * Builds a Qt dialog window from a DialogTemplate and routes its input into the Dialog object's
 * handler tables. buildWindow creates a DialogWindow and calls buildItems, which makes one widget
 * per template item and records it in items_ by id. Clicks, keys, close requests and posted events
 * all end in OnCommand or SendMessage, and each handler runs inside HandlerGuard::run. window_ is
 * a QPointer. Deleting the window, through DestroyWindow or its parent, runs ~DialogWindow, which
 * calls windowDestroyed to clear window_ and items_. After that, every window-dependent call does
 * nothing.
 */
#include "framework/Dialog.h"

#include "framework/Controls.h"
#include "framework/DataExchange.h"
#include "framework/HandlerGuard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <limits>

namespace fw {

namespace {

// Registered once at static initialisation, so posted messages use an event type no built-in Qt
// event shares.
const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessageEvent : public QEvent {
public:
    PostedMessageEvent(unsigned message, WPARAM wParam, LPARAM lParam)
        : QEvent(kPostedMessage), message(message), wParam(wParam), lParam(lParam) {}
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
};

// Every template widget stores its item id under this property. Enter uses it to turn the focused
// button back into a command id.
const char* const kItemIdProperty = "fwItemId";

}  // namespace

// The window of a Dialog. It forwards keys, close requests and posted
// messages to its dialog object and tells it when it goes away.
class DialogWindow : public QDialog {
public:
    DialogWindow(Dialog& owner, QWidget* parent) : QDialog(parent), owner_(owner) {}
    ~DialogWindow() override { owner_.windowDestroyed(); }

protected:
    bool event(QEvent* e) override {
        if (e->type() == kPostedMessage) {
            auto* m = static_cast<PostedMessageEvent*>(e);
            // A posted message goes through SendMessage, so it reaches the same table as a message
            // sent directly. Answering true marks the event as handled.
            owner_.SendMessage(m->message, m->wParam, m->lParam);
            return true;
        }
        return QDialog::event(e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        // Keys pressed with Ctrl, Alt or Meta go to QWidget's handler, not QDialog's. QDialog's
        // own Escape and Enter handling therefore never runs.
        if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
            QWidget::keyPressEvent(e);
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            // Escape becomes the IDCANCEL command, so a registered handler or OnCancel decides
            // whether the dialog ends. A PropertyPage thus ignores it.
            owner_.OnCommand(IDCANCEL);
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            e->accept();
            // A focused push button takes Enter; otherwise the default button.
            int id = owner_.defaultButtonId();
            if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
                bool ok = false;
                const int focused = button->property(kItemIdProperty).toInt(&ok);
                // toInt fails when the focused button lacks the id property. In that case, or when
                // the button is disabled, the default button's id is used.
                if (ok && button->isEnabled()) id = focused;
            }
            owner_.OnCommand(id);
            return;
        }
        QWidget::keyPressEvent(e);
    }

    void closeEvent(QCloseEvent* e) override {
        // The close is refused here and turned into WM_CLOSE. The window then closes only through
        // a handler or through OnCommand(IDCANCEL) and EndDialog.
        e->ignore();
        owner_.SendMessage(WM_CLOSE, 0, 0);
    }

private:
    Dialog& owner_;
};

Dialog::Dialog(const DialogTemplate& dialogTemplate, QWidget* parent) : template_(dialogTemplate), parent_(parent) {}

Dialog::~Dialog() {
    // Set first so that events fired while the window is torn down reach no handler. By this point
    // the derived object's members are already destroyed.
    destroying_ = true;
    DestroyWindow();
}

QWidget* Dialog::GetSafeHwnd() const { return window_; }

QWidget* Dialog::GetDlgItem(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

// Finds the first template item with firstId and collects the auto radio buttons that follow it.
// It stops at the first item that is not a radio button, or at a later radio button that has
// kGroup. For radios A (kGroup), B and C (kGroup), radioGroup(A's id) answers [A, B]. An entry is
// null when the id maps to no radio button.
std::vector<QRadioButton*> Dialog::radioGroup(int firstId) const {
    std::vector<QRadioButton*> group;
    if (!window_) return group;
    const auto& items = template_.items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].id != firstId) continue;
        for (size_t j = i; j < items.size(); ++j) {
            const auto& item = items[j];
            if (item.kind != ItemKind::AutoRadio) break;
            if (j != i && (item.style & kGroup)) break;
            group.push_back(qobject_cast<QRadioButton*>(GetDlgItem(item.id)));
        }
        break;
    }
    return group;
}

int Dialog::defaultButtonId() const {
    // The first DefPushButton in template order wins; IDOK is used when the template has none.
    for (const auto& item : template_.items)
        if (item.kind == ItemKind::DefPushButton) return item.id;
    return IDOK;
}

void Dialog::buildWindow(QWidget* parent, bool child) {
    auto* w = new DialogWindow(*this, parent);
    window_ = w;
    if (child) {
        // A child is embedded in its parent as a plain widget, with no frame and no caption.
        w->setWindowFlags(Qt::Widget);
    } else {
        // CustomizeWindowHint shows only the buttons added here: a close button with kSysMenu and
        // a minimize button with kMinimizeBox.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (template_.style & kSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (template_.style & kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
        w->setWindowFlags(flags);
        w->setWindowTitle(template_.caption);
    }
    // A template's font falls back to the system sans at the same size.
    QFont font(template_.fontName, template_.fontPointSize);
    font.setStyleHint(QFont::SansSerif);
    // The family list puts the template's font first and falls back to "Sans Serif" when that font
    // is missing.
    font.setFamilies({template_.fontName, QStringLiteral("Sans Serif")});
    w->setFont(font);
    const QSize size = dialogUnitsToPixels(template_.size);
    if (child) w->resize(size);
    else w->setFixedSize(size);
    buildItems();
}

// The fallback font may be wider than the template's. A caption that does
// not fit its rectangle is set a little tighter, and then runs on to the
// right, up to the next item on its row, rather than being cut off.
void Dialog::fitCaption(QWidget* widget, const DialogItem& item, QRect& rect) const {
    // A caption that already fits keeps its font and rectangle.
    if (widget->sizeHint().width() <= rect.width()) return;
    QFont tighter = widget->font();
    // Letter spacing is tightened to 98%, 96%, 94% and then 92%, stopping as soon as the caption
    // fits.
    for (int spacing = 98; spacing >= 92 && widget->sizeHint().width() > rect.width(); spacing -= 2) {
        tighter.setLetterSpacing(QFont::PercentageSpacing, spacing);
        widget->setFont(tighter);
    }
    int room = std::numeric_limits<int>::max();
    for (const auto& other : template_.items) {
        // Group boxes and frames are skipped because they surround items rather than sit beside
        // them.
        if (&other == &item || other.kind == ItemKind::GroupBox || other.kind == ItemKind::WhiteFrame) continue;
        const QRect o = dialogUnitsToPixels(other.rect);
        // Two items share a row when their vertical extents overlap.
        const bool sameRow = o.top() < rect.bottom() && o.bottom() > rect.top();
        if (sameRow && o.left() > rect.left()) room = std::min(room, o.left() - rect.left() - 1);
    }
    // The width never shrinks. It grows to the caption's width, capped by the room to the next
    // item. For example, rect.left 10, width 60, caption 80 and the next item at 100 give room 89
    // and width 80. With the next item at 75, room is 64 and the width is 64.
    rect.setWidth(std::max(rect.width(), std::min(widget->sizeHint().width(), room)));
}

void Dialog::buildItems() {
    QWidget* w = window_;
    std::vector<QWidget*> groupBoxes;
    QButtonGroup* radioGroup = nullptr;
    for (const auto& item : template_.items) {
        QWidget* widget = nullptr;
        switch (item.kind) {
        case ItemKind::PushButton:
        case ItemKind::DefPushButton: {
            auto* button = new QPushButton(item.caption, w);
            // Qt's auto-default is off so that a focused button does not silently become the
            // default; Enter is resolved in keyPressEvent instead.
            button->setAutoDefault(false);
            button->setDefault(item.kind == ItemKind::DefPushButton);
            const int id = item.id;
            // With w as the connection context, the connection goes away together with the window.
            QObject::connect(button, &QPushButton::clicked, w, [this, id] { OnCommand(id); });
            widget = button;
            break;
        }
        case ItemKind::Edit: {
            auto* edit = new QLineEdit(item.caption, w);
            if (item.style & kRightAlign) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            widget = edit;
            break;
        }
        case ItemKind::AutoRadio: {
            auto* radio = new QRadioButton(item.caption, w);
            // Qt's auto-exclusivity would join every radio button under the same parent.
            // Exclusivity therefore comes only from the QButtonGroup.
            radio->setAutoExclusive(false);
            // A new group starts at a radio button with kGroup, or at one that follows a non-radio
            // item.
            if ((item.style & kGroup) || !radioGroup) {
                radioGroup = new QButtonGroup(w);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(radio);
            const int id = item.id;
            QObject::connect(radio, &QRadioButton::clicked, w, [this, id] { OnCommand(id); });
            widget = radio;
            break;
        }
        case ItemKind::AutoCheckBox: {
            auto* box = new QCheckBox(item.caption, w);
            const int id = item.id;
            QObject::connect(box, &QCheckBox::clicked, w, [this, id] { OnCommand(id); });
            widget = box;
            break;
        }
        case ItemKind::GroupBox:
            widget = new QGroupBox(item.caption, w);
            groupBoxes.push_back(widget);
            break;
        case ItemKind::Label: {
            auto* label = new QLabel(item.caption, w);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ItemKind::WhiteFrame: {
            auto* frame = new QFrame(w);
            frame->setFrameShape(QFrame::Box);
            frame->setStyleSheet(QStringLiteral("QFrame { border: 1px solid white; background: transparent; }"));
            widget = frame;
            groupBoxes.push_back(widget);
            break;
        }
        case ItemKind::Icon: {
            auto* label = new QLabel(w);
            label->setPixmap(QIcon(item.caption).pixmap(32, 32));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ItemKind::ProgressBar: {
            auto* bar = new ProgressBarWindow(w);
            widget = bar;
            break;
        }
        case ItemKind::ListBox: {
            auto* list = new QListWidget(w);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setSortingEnabled(item.style & kSort);
            if (!(item.style & kVScroll)) list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            widget = list;
            break;
        }
        case ItemKind::Control: {
            auto* site = new ControlSite(w);
            site->create(ControlFactory::instance(), item.caption, item.initialState);
            // The control is given this dialog and the item id only when it was created; an empty
            // site gets nothing.
            if (site->control()) site->control()->advise(this, item.id);
            widget = site;
            break;
        }
        }
        // Clearing the group after any other item makes the next radio button start a new group,
        // even without kGroup.
        if (item.kind != ItemKind::AutoRadio) radioGroup = nullptr;
        QRect rect = dialogUnitsToPixels(item.rect);
        // Only these kinds carry a caption that can overflow its rectangle.
        if (item.kind == ItemKind::Label || item.kind == ItemKind::AutoRadio || item.kind == ItemKind::AutoCheckBox)
            fitCaption(widget, item, rect);
        widget->setGeometry(rect);
        widget->setProperty(kItemIdProperty, item.id);
        if (item.style & kDisabled) widget->setEnabled(false);
        const bool focusable = item.kind == ItemKind::PushButton || item.kind == ItemKind::DefPushButton ||
                               item.kind == ItemKind::Edit || item.kind == ItemKind::ListBox ||
                               item.kind == ItemKind::Control || item.kind == ItemKind::AutoRadio;
        if (!focusable) widget->setFocusPolicy(Qt::NoFocus);
        else widget->setFocusPolicy((item.style & kTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
        // Items with kNoId are not recorded. When two items share an id, the first one keeps it.
        if (item.id != kNoId && !items_.count(item.id)) items_[item.id] = widget;
    }
    // Frames are drawn beneath the controls they surround.
    for (QWidget* frame : groupBoxes) frame->lower();
}

void Dialog::runInitDialog() {
    bool placeFocus = true;
    // placeFocus stays true unless OnInitDialog answers false.
    HandlerGuard::run([&] { placeFocus = OnInitDialog(); });
    // Nothing more happens if OnInitDialog answered false or destroyed the window.
    if (!placeFocus || !window_) return;
    for (const auto& item : template_.items) {
        QWidget* widget = GetDlgItem(item.id);
        // The focus goes to the first enabled tab stop in template order.
        if (widget && (item.style & kTabStop) && widget->isEnabled()) {
            widget->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

int Dialog::DoModal() {
    // Answers -1 when a window already exists.
    if (window_) return -1;
    QWidget* owner = parent_;
    if (!owner) owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    buildWindow(owner, false);
    // The result starts as IDCANCEL, so a run that ends without EndDialog reports Cancel. ended_
    // is reset because OnInitDialog may call EndDialog.
    result_ = IDCANCEL;
    ended_ = false;
    window_->setWindowModality(Qt::ApplicationModal);
    runInitDialog();
    // If OnInitDialog already called EndDialog, the modal loop is skipped. The recorded result is
    // still returned.
    if (window_ && !ended_) {
        // inModalLoop_ tells EndDialog whether done() can end exec. The result comes from result_,
        // not from exec's return value.
        inModalLoop_ = true;
        window_->exec();
        inModalLoop_ = false;
    }
    const int result = result_;
    DestroyWindow();
    return result;
}

bool Dialog::Create(QWidget* parent) {
    if (window_) return false;
    parent_ = parent;
    buildWindow(parent, true);
    runInitDialog();
    // Answers false when OnInitDialog destroyed the window.
    if (window_) window_->show();
    return window_ != nullptr;
}

void Dialog::DestroyWindow() {
    // Deleting the window runs ~DialogWindow, which calls windowDestroyed to clear window_ and
    // items_. Without a window this does nothing.
    if (window_) delete window_.data();
}

void Dialog::windowDestroyed() {
    window_ = nullptr;
    items_.clear();
}

void Dialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    // Outside the modal loop the result is only recorded; DoModal reads it later.
    if (window_ && inModalLoop_) window_->done(result);
}

void Dialog::SetWindowText(const QString& text) {
    if (window_) window_->setWindowTitle(text);
}

QString Dialog::GetWindowText() const { return window_ ? window_->windowTitle() : QString(); }

void Dialog::SetIcon(const QIcon& icon, bool /*big*/) {
    // One icon serves both sizes here; the system scales it.
    if (window_) window_->setWindowIcon(icon);
}

void Dialog::MoveWindow(int x, int y, int width, int height) {
    if (!window_) return;
    // A top-level window is fixed at the new size and then moved. A child page gets its geometry
    // relative to its parent.
    if (window_->isWindow()) {
        window_->setFixedSize(width, height);
        window_->move(x, y);
    } else {
        window_->setGeometry(x, y, width, height);
    }
}

void Dialog::ShowWindow(bool show) {
    if (window_) window_->setVisible(show);
}

bool Dialog::UpdateData(bool saveAndValidate) {
    if (!window_) return false;
    DataExchange dx(*this, saveAndValidate);
    try {
        DoDataExchange(dx);
        return true;
    } catch (const DataExchange::Failure&) {
        return false;
    }
}

bool Dialog::OnInitDialog() {
    // By default the fields are pushed into the items and the first tab stop gets the focus.
    UpdateData(false);
    return true;
}

void Dialog::OnOK() {
    // A failed pull leaves the dialog open with the focus on the bad box.
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::DoDataExchange(DataExchange&) {}

// Registering a handler again for the same id replaces the earlier one, and the same holds for
// messages and events.
void Dialog::addCommand(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }

void Dialog::addMessage(unsigned message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
    messages_[message] = std::move(handler);
}

void Dialog::addEvent(int controlId, int dispid, std::function<void(const VariantList&)> handler) {
    events_[{controlId, dispid}] = std::move(handler);
}

void Dialog::OnCommand(int id) {
    auto it = commands_.find(id);
    // A registered handler takes precedence, so a handler for IDOK replaces OnOK entirely. Any
    // other unregistered id does nothing.
    if (it != commands_.end()) {
        HandlerGuard::run(it->second);
        return;
    }
    if (id == IDOK) HandlerGuard::run([this] { OnOK(); });
    else if (id == IDCANCEL) HandlerGuard::run([this] { OnCancel(); });
}

LRESULT Dialog::SendMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
    auto it = messages_.find(message);
    if (it != messages_.end()) {
        LRESULT result = 0;
        HandlerGuard::run([&] { result = it->second(wParam, lParam); });
        return result;
    }
    // A close request is the Cancel command, as the close box is.
    if (message == WM_CLOSE) OnCommand(IDCANCEL);
    // An unhandled message answers 0.
    return 0;
}

bool Dialog::fireEvent(int controlId, int dispid, const VariantList& args) {
    // Answers false while the dialog is being destroyed or when no handler matches the control id
    // and dispid.
    if (destroying_) return false;
    auto it = events_.find({controlId, dispid});
    if (it == events_.end()) return false;
    HandlerGuard::run([&] { it->second(args); });
    return true;
}

void setReadingTabOrder(Dialog& dialog) {
    constexpr int kSameRow = 8;  // pixels between the tops of items on one row
    std::vector<QWidget*> stops;
    // Only items whose focus policy includes Tab are collected, so ClickFocus and NoFocus items
    // are left out; a widget that appears twice is collected once.
    for (const auto& item : dialog.dialogTemplate().items) {
        QWidget* widget = dialog.GetDlgItem(item.id);
        if (widget && (widget->focusPolicy() & Qt::TabFocus) &&
            std::find(stops.begin(), stops.end(), widget) == stops.end())
            stops.push_back(widget);
    }
    std::stable_sort(stops.begin(), stops.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    for (size_t rowStart = 0; rowStart < stops.size();) {
        size_t rowEnd = rowStart + 1;
        while (rowEnd < stops.size() && stops[rowEnd]->y() - stops[rowStart]->y() < kSameRow) ++rowEnd;
        std::stable_sort(stops.begin() + rowStart, stops.begin() + rowEnd,
                         [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        rowStart = rowEnd;
    }
    for (size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

bool PostMessage(Dialog& target, unsigned message, WPARAM wParam, LPARAM lParam) {
    QWidget* window = target.GetSafeHwnd();
    if (!window) return false;
    // Qt takes ownership of the event and delivers it later to DialogWindow::event. Qt discards
    // events still queued for a window that has been deleted.
    QCoreApplication::postEvent(window, new PostedMessageEvent(message, wParam, lParam));
    return true;
}

}  // namespace fw

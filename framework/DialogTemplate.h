// Dialog templates as data: the window's caption, size, font and style, and
// every item with its id, kind, caption, style and rectangle. Positions and
// sizes are dialog units; dialogUnitsToPixels turns them into pixels with
// fixed base units of 6 x 13, so a layout is the same on every machine.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

namespace fw {

inline constexpr int kNoId = -1;  // labels and frames that no code addresses

enum class ItemKind {
    PushButton,
    DefPushButton,  // the dialog's default button (Enter)
    Edit,           // single line, bordered, scrolls horizontally
    AutoRadio,
    AutoCheckBox,  // a check box that ticks itself when clicked
    GroupBox,
    Label,  // left-aligned static text
    WhiteFrame,
    Icon,  // shows an icon; caption = the icon's Qt resource path
    ProgressBar,
    ListBox,
    Control,  // a hosted control created by class id
};

// Item style bits.
enum ItemStyle : uint32_t {
    kStyleNone = 0,
    kDisabled = 1u << 0,
    kRightAlign = 1u << 1,  // edit text right-aligned
    kGroup = 1u << 2,       // starts a group (first button of a radio group)
    kTabStop = 1u << 3,
    kBorder = 1u << 4,
    kVScroll = 1u << 5,
    kNotify = 1u << 6,
    kSort = 1u << 7,    // list box sorts its entries
    kSmooth = 1u << 8,  // progress bar without segments
};

struct DialogItem {
    int id = kNoId;
    ItemKind kind = ItemKind::Label;
    QString caption;  // for Control items: the class id
    uint32_t style = kStyleNone;
    QRect rect;               // dialog units
    QByteArray initialState;  // Control items only
};

// Window style bits of a template.
enum DialogStyle : uint32_t {
    kChild = 1u << 0,  // a child window (a page), no caption
    kPopup = 1u << 1,
    kCaption = 1u << 2,
    kSysMenu = 1u << 3,  // window menu and close box
    kMinimizeBox = 1u << 4,
    kModalFrame = 1u << 5,
};

struct DialogTemplate {
    int id = 0;
    QString caption;
    QSize size;  // dialog units
    QString fontName;
    int fontPointSize = 8;
    uint32_t style = kPopup | kCaption;
    std::vector<DialogItem> items;  // template order: creation, tab and radio-group order

    const DialogItem* item(int itemId) const {
        for (const auto& i : items)
            if (i.id == itemId) return &i;
        return nullptr;
    }
};

inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

inline int dluToPixelsX(int dlu) { return dlu * kBaseUnitX / 4; }
inline int dluToPixelsY(int dlu) { return dlu * kBaseUnitY / 8; }

inline QRect dialogUnitsToPixels(const QRect& dlu) {
    return QRect(dluToPixelsX(dlu.x()), dluToPixelsY(dlu.y()), dluToPixelsX(dlu.width()), dluToPixelsY(dlu.height()));
}

inline QSize dialogUnitsToPixels(const QSize& dlu) {
    return QSize(dluToPixelsX(dlu.width()), dluToPixelsY(dlu.height()));
}

}  // namespace fw

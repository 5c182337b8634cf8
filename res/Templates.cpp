// The dialog templates as tables. Rectangles are x, y, width, height in
// dialog units; items are in template order (creation, tab and radio-group
// order).
#include "res/Resource.h"

#include "control/VideoEditContract.h"

#include <QtEndian>

#include <cstring>
#include <map>
#include <stdexcept>

namespace res {
namespace {

using fw::DialogItem;
using fw::DialogTemplate;
using fw::ItemKind;
using fw::kNoId;

// Style sets for the page's items: every edit box is a bordered tab stop, either right-aligned for
// times or disabled for the path and transition fields; buttons are tab stops only.
constexpr uint32_t kEdit = fw::kTabStop | fw::kBorder;
constexpr uint32_t kEditRight = kEdit | fw::kRightAlign;
constexpr uint32_t kEditDisabled = kEdit | fw::kDisabled;
constexpr uint32_t kButton = fw::kTabStop;

// Builds one template item; the caption is read as UTF-8 and the rectangle is kept in dialog units
// as given, with no scaling here.
DialogItem item(int id, ItemKind kind, const char* caption, uint32_t style, int x, int y, int w, int h) {
    DialogItem i;
    i.id = id;
    i.kind = kind;
    i.caption = QString::fromUtf8(caption);
    i.style = style;
    i.rect = QRect(x, y, w, h);
    return i;
}

// Static text with no id and no style of its own; composePage adds kGroup to every label
// afterwards.
DialogItem label(const char* caption, int x, int y, int w, int h) {
    return item(kNoId, ItemKind::Label, caption, 0, x, y, w, h);
}

// A captioned frame with no id and style 0.
DialogItem groupBox(const char* caption, int x, int y, int w, int h) {
    return item(kNoId, ItemKind::GroupBox, caption, 0, x, y, w, h);
}

// The video edit control's initial state in the control's own layout:
// "SVEC", version 1, KeepAspectRatio TRUE, 320 x 240 at 25 frames/s,
// OutputFormat 8, 24 bits, audio options 0 0 1, sample rate 0 (the
// control's default), the rest reserved and zero.
QByteArray videoEditInitialState() {
    // The buffer starts all zero at contract::kInitialStateSize bytes, so every field not written
    // below stays zero; the writes reach byte 29 (the last int32 at offset 26), so the size must
    // be at least 30.
    QByteArray s(contract::kInitialStateSize, '\0');
    std::memcpy(s.data(), "SVEC", 4);
    // Offsets 4 and 5 are single bytes: the version, then the KeepAspectRatio flag.
    s[4] = 1;
    s[5] = 1;
    // Every multi-byte field is little-endian whatever the host: two uint16 sizes at 6 and 8, a
    // 4-byte float at 10, an int32 at 14 and a uint16 at 18.
    qToLittleEndian<uint16_t>(320, s.data() + 6);
    qToLittleEndian<uint16_t>(240, s.data() + 8);
    qToLittleEndian<float>(25.0f, s.data() + 10);
    qToLittleEndian<int32_t>(8, s.data() + 14);
    qToLittleEndian<uint16_t>(24, s.data() + 18);
    // Three int16 audio options sit at 20, 22 and 24, then the int32 sample rate at 26.
    qToLittleEndian<int16_t>(0, s.data() + 20);
    qToLittleEndian<int16_t>(0, s.data() + 22);
    qToLittleEndian<int16_t>(1, s.data() + 24);
    qToLittleEndian<int32_t>(0, s.data() + 26);
    return s;
}

// A fixed popup with a caption, a window menu and a modal frame; its items are the icon, the
// version label and the default OK button, which starts a group.
DialogTemplate aboutBox() {
    DialogTemplate t;
    t.id = IDD_ABOUTBOX;
    t.caption = QStringLiteral("About " SPLICORA_PRODUCT);
    t.size = QSize(235, 55);
    t.fontName = QStringLiteral("MS Sans Serif");
    t.style = fw::kPopup | fw::kCaption | fw::kSysMenu | fw::kModalFrame;
    t.items = {
        item(kNoId, ItemKind::Icon, "", 0, 11, 17, 20, 20),
        label(SPLICORA_PRODUCT " Version " SPLICORA_VERSION, 40, 10, 119, 8),
        item(1, ItemKind::DefPushButton, "OK", kButton | fw::kGroup, 178, 7, 50, 14),
    };
    // The Icon item's caption holds the image's resource path, the same one loadIcon uses for
    // IDR_MAINFRAME, instead of text.
    t.items[0].caption = iconPath(IDR_MAINFRAME);
    return t;
}

// A child page with no caption; the order below is its tab order, so the video edit control comes
// first and Cancel second, ahead of the file rows.
DialogTemplate composePage() {
    DialogTemplate t;
    t.id = IDD_COMPOSE_PAGE;
    t.size = QSize(367, 403);
    t.fontName = QStringLiteral("MS Sans Serif");
    t.style = fw::kChild;
    // For a Control item the caption carries the control's class id rather than text, and
    // initialState gives the control its starting settings.
    DialogItem control =
        item(IDC_VIDEO_EDIT, ItemKind::Control, contract::kVideoEditClassId, fw::kTabStop, 19, 143, 231, 105);
    control.initialState = videoEditInitialState();
    // Each radio set starts at an item flagged kGroup: Aspect ratio opens the two preview choices,
    // and Stretched to fit opens the four resize choices that follow it.
    t.items = {
        control,
        item(2, ItemKind::PushButton, "Cancel", kButton, 289, 369, 57, 21),
        item(IDC_FIRST_VIDEO_PATH, ItemKind::Edit, "", kEditDisabled, 12, 23, 224, 13),
        item(IDC_BROWSE_FIRST_VIDEO, ItemKind::PushButton, "...", kButton, 238, 23, 21, 12),
        item(IDC_FIRST_VIDEO_START, ItemKind::Edit, "", kEditRight, 263, 23, 39, 13),
        item(IDC_FIRST_VIDEO_END, ItemKind::Edit, "", kEditRight, 318, 23, 39, 13),
        item(IDC_PLAY, ItemKind::PushButton, "PLAY", kButton, 284, 152, 62, 20),
        item(IDC_STOP, ItemKind::PushButton, "STOP", kButton, 284, 219, 62, 20),
        item(IDC_PAUSE, ItemKind::PushButton, "PAUSE", kButton, 284, 185, 62, 20),
        item(IDC_ASPECT_RATIO, ItemKind::AutoRadio, "Aspect ratio", fw::kGroup, 30, 264, 57, 16),
        item(IDC_FIT_TO_WINDOW, ItemKind::AutoRadio, "Fit to window", 0, 101, 264, 72, 16),
        item(IDC_CURRENT_TIME, ItemKind::Edit, "", kEditRight, 263, 267, 55, 13),
        item(IDC_FIRST_AUDIO_PATH, ItemKind::Edit, "", kEditDisabled, 12, 50, 224, 13),
        item(IDC_BROWSE_FIRST_AUDIO, ItemKind::PushButton, "...", kButton, 238, 50, 21, 12),
        item(IDC_FIRST_AUDIO_START, ItemKind::Edit, "", kEditRight, 264, 50, 39, 13),
        item(IDC_FIRST_AUDIO_END, ItemKind::Edit, "", kEditRight, 318, 50, 39, 13),
        item(IDC_SECOND_VIDEO_PATH, ItemKind::Edit, "", kEditDisabled, 11, 90, 224, 13),
        item(IDC_BROWSE_SECOND_VIDEO, ItemKind::PushButton, "...", kButton, 237, 90, 21, 12),
        item(IDC_SECOND_VIDEO_START, ItemKind::Edit, "", kEditRight, 263, 90, 39, 13),
        item(IDC_SECOND_VIDEO_END, ItemKind::Edit, "", kEditRight, 317, 90, 39, 13),
        item(IDC_SECOND_AUDIO_PATH, ItemKind::Edit, "", kEditDisabled, 11, 118, 224, 13),
        item(IDC_BROWSE_SECOND_AUDIO, ItemKind::PushButton, "...", kButton, 237, 118, 21, 12),
        item(IDC_SECOND_AUDIO_START, ItemKind::Edit, "", kEditRight, 263, 118, 39, 13),
        item(IDC_SECOND_AUDIO_END, ItemKind::Edit, "", kEditRight, 317, 118, 39, 13),
        item(IDC_TRANSITION_NAME, ItemKind::Edit, "", kEditDisabled, 23, 304, 181, 13),
        item(IDC_TRANSITION_ID, ItemKind::Edit, "", kEditDisabled, 207, 305, 25, 12),
        item(IDC_ADD_TRANSITION, ItemKind::PushButton, "Add", kButton, 235, 303, 26, 15),
        item(IDC_TRANSITION_START, ItemKind::Edit, "", kEditRight, 263, 304, 39, 13),
        item(IDC_TRANSITION_END, ItemKind::Edit, "", kEditRight, 317, 304, 39, 13),
        item(IDC_START_MERGE, ItemKind::PushButton, "Start Merge", kButton, 229, 369, 57, 21),
        item(IDC_OUTPUT_WIDTH, ItemKind::Edit, "", kEdit, 61, 336, 41, 13),
        item(IDC_OUTPUT_HEIGHT, ItemKind::Edit, "", kEdit, 172, 336, 41, 13),
        item(IDC_STRETCH_TO_FIT, ItemKind::AutoRadio, "Stretched to fit", fw::kGroup, 21, 351, 59, 9),
        item(IDC_NO_RESIZE, ItemKind::AutoRadio, "No Resize", 0, 98, 351, 48, 9),
        item(IDC_RESIZE_PRESERVE_ASPECT, ItemKind::AutoRadio, "Resize preserving the aspect ratio", 0, 160, 351, 125,
             9),
        item(IDC_RESIZE_CROP, ItemKind::AutoRadio, "Resize crop", 0, 295, 351, 59, 9),
        item(IDC_FRAME_RATE, ItemKind::Edit, "", kEdit, 277, 336, 41, 13),
        item(IDC_FIRST_SOUND_LINK, ItemKind::AutoCheckBox, "Sound follows the picture's times", 0, 165, 38, 130, 11),
        item(IDC_SECOND_SOUND_LINK, ItemKind::AutoCheckBox, "Sound follows the picture's times", 0, 166, 106, 130, 11),
        // Frames and labels; each label starts a new group.
        groupBox("First File", 7, 0, 353, 66),
        groupBox("Second File", 7, 68, 353, 66),
        groupBox("Preview", 11, 255, 348, 33),
        groupBox("Transition", 11, 288, 348, 36),
        groupBox("Output File", 11, 326, 349, 37),
        item(kNoId, ItemKind::WhiteFrame, "", 0, 8, 137, 260, 116),
        label("Select Video/Image File add to video track", 14, 11, 190, 11),
        label("Select Video/Image File add to video track", 13, 79, 151, 11),
        label("Select Audio File add to audio track", 14, 38, 146, 11),
        label("Select Audio File add to audio track", 13, 106, 149, 11),
        label("Start Time", 266, 11, 36, 11),
        label("Start Time", 266, 293, 36, 11),
        label("EndTime", 321, 11, 36, 11),
        label("EndTime", 321, 293, 36, 11),
        label("-", 307, 26, 8, 11),
        label("-", 308, 54, 8, 11),
        label("-", 307, 94, 8, 11),
        label("-", 307, 122, 8, 11),
        label("-", 307, 307, 8, 11),
        label("Current Time :", 206, 268, 51, 11),
        label("s", 324, 268, 10, 11),
        label("File Width", 25, 338, 32, 11),
        label("File Height", 133, 338, 34, 11),
        label("Frame Rate", 236, 338, 37, 11),
    };
    // Applied after the list is built so that label() itself stays style 0; only this page's
    // labels get kGroup, not the About box's.
    for (auto& i : t.items)
        if (i.kind == ItemKind::Label) i.style |= fw::kGroup;
    return t;
}

// A modal list picker: the list box carries kNotify and a vertical scroll bar; OK is the default
// button, with Cancel beside it.
DialogTemplate transitionPicker() {
    DialogTemplate t;
    t.id = IDD_TRANSITION_PICKER;
    t.caption = QStringLiteral("Dialog");
    t.size = QSize(205, 201);
    t.fontName = QStringLiteral("MS Sans Serif");
    t.style = fw::kPopup | fw::kCaption | fw::kSysMenu | fw::kModalFrame;
    t.items = {
        item(IDC_TRANSITION_LIST, ItemKind::ListBox, "", fw::kNotify | fw::kVScroll | fw::kBorder | fw::kTabStop, 15,
             14, 175, 157),
        item(1, ItemKind::DefPushButton, "OK", kButton, 89, 177, 50, 14),
        item(2, ItemKind::PushButton, "Cancel", kButton, 143, 177, 50, 14),
    };
    return t;
}

// A modal progress window: a bordered progress bar, an empty label below it for status text, and
// Cancel as its only button.
DialogTemplate progressDialog() {
    DialogTemplate t;
    t.id = IDD_PROGRESS;
    t.caption = QStringLiteral("Progress....");
    t.size = QSize(194, 51);
    t.fontName = QStringLiteral("MS Sans Serif");
    t.style = fw::kPopup | fw::kCaption | fw::kModalFrame;  // no window menu, so no close box
    t.items = {
        item(2, ItemKind::PushButton, "Cancel", kButton, 136, 26, 50, 14),
        item(IDC_PROGRESS_BAR, ItemKind::ProgressBar, "Progress1", fw::kBorder, 7, 8, 180, 16),
        item(IDC_PROGRESS_TEXT, ItemKind::Label, "", 0, 7, 26, 126, 20),
    };
    return t;
}

// Has no items: it supplies only the caption, the size, the Tahoma font and a style that adds a
// minimize box.
DialogTemplate mainDialog() {
    DialogTemplate t;
    t.id = IDD_MAIN;
    t.caption = QStringLiteral("Splicora");
    t.size = QSize(187, 100);
    t.fontName = QStringLiteral("Tahoma");
    t.style = fw::kPopup | fw::kCaption | fw::kSysMenu | fw::kMinimizeBox | fw::kModalFrame;
    return t;
}

}  // namespace

// All five templates are built once, on the first call, into a static map, so the returned
// reference stays valid for the program's lifetime; an unknown id throws std::out_of_range naming
// the id, e.g. "no dialog template 42".
const fw::DialogTemplate& dialogTemplate(int id) {
    static const std::map<int, DialogTemplate> templates = {
        {IDD_ABOUTBOX, aboutBox()},
        {IDD_COMPOSE_PAGE, composePage()},
        {IDD_TRANSITION_PICKER, transitionPicker()},
        {IDD_PROGRESS, progressDialog()},
        {IDD_MAIN, mainDialog()},
    };
    auto it = templates.find(id);
    if (it == templates.end()) throw std::out_of_range("no dialog template " + std::to_string(id));
    return it->second;
}

}  // namespace res

// Resource ids of the program: dialog templates, icon, strings and the
// ids of the items the program addresses.
#pragma once

#include "framework/DialogTemplate.h"

#include <QByteArray>
#include <QIcon>
#include <QString>

namespace res {

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_COMPOSE_PAGE = 102;
inline constexpr int IDR_MAINFRAME = 128;  // the program's icon
inline constexpr int IDD_TRANSITION_PICKER = 130;
inline constexpr int IDD_PROGRESS = 132;
inline constexpr int IDD_MAIN = 133;

// The About entry's command id in a window menu.
inline constexpr int IDM_ABOUTBOX = 0x0010;

// Compose page items.
inline constexpr int IDC_FIRST_VIDEO_PATH = 1000;
inline constexpr int IDC_FIRST_AUDIO_PATH = 1001;
inline constexpr int IDC_BROWSE_FIRST_VIDEO = 1002;
inline constexpr int IDC_BROWSE_FIRST_AUDIO = 1003;
inline constexpr int IDC_FIRST_VIDEO_START = 1004;
inline constexpr int IDC_VIDEO_EDIT = 1005;
inline constexpr int IDC_FIRST_VIDEO_END = 1006;
inline constexpr int IDC_FIRST_AUDIO_START = 1007;
inline constexpr int IDC_FIRST_AUDIO_END = 1008;
inline constexpr int IDC_PLAY = 1009;
inline constexpr int IDC_STOP = 1010;
inline constexpr int IDC_PAUSE = 1011;
inline constexpr int IDC_CURRENT_TIME = 1012;
inline constexpr int IDC_SECOND_VIDEO_PATH = 1013;
inline constexpr int IDC_ASPECT_RATIO = 1015;
inline constexpr int IDC_FIT_TO_WINDOW = 1016;
inline constexpr int IDC_BROWSE_SECOND_VIDEO = 1017;
inline constexpr int IDC_SECOND_VIDEO_START = 1018;
inline constexpr int IDC_SECOND_VIDEO_END = 1019;
inline constexpr int IDC_SECOND_AUDIO_PATH = 1020;
inline constexpr int IDC_BROWSE_SECOND_AUDIO = 1021;
inline constexpr int IDC_SECOND_AUDIO_START = 1022;
inline constexpr int IDC_SECOND_AUDIO_END = 1024;
inline constexpr int IDC_TRANSITION_START = 1025;
inline constexpr int IDC_TRANSITION_END = 1026;
inline constexpr int IDC_TRANSITION_NAME = 1029;
inline constexpr int IDC_TRANSITION_ID = 1030;
inline constexpr int IDC_ADD_TRANSITION = 1031;
inline constexpr int IDC_START_MERGE = 1032;
inline constexpr int IDC_OUTPUT_WIDTH = 1036;
inline constexpr int IDC_OUTPUT_HEIGHT = 1037;
inline constexpr int IDC_STRETCH_TO_FIT = 1038;
inline constexpr int IDC_NO_RESIZE = 1039;
inline constexpr int IDC_RESIZE_PRESERVE_ASPECT = 1040;
inline constexpr int IDC_RESIZE_CROP = 1041;
inline constexpr int IDC_FRAME_RATE = 1042;
// The progress window's line under its bar: what is saved, how far, how long still.
inline constexpr int IDC_PROGRESS_TEXT = 1043;
// Per clip: its sound row keeps the picture's start and end times.
inline constexpr int IDC_FIRST_SOUND_LINK = 1044;
inline constexpr int IDC_SECOND_SOUND_LINK = 1045;

// Transition picker and progress dialog items.
inline constexpr int IDC_TRANSITION_LIST = 1033;
inline constexpr int IDC_PROGRESS_BAR = 1035;

// The template with that id; throws std::out_of_range for an unknown id.
const fw::DialogTemplate& dialogTemplate(int id);

// The icon with that id; a null icon when there is none.
QIcon loadIcon(int id);
// The Qt resource path of an icon, for templates that show it.
QString iconPath(int id);

// The string with that id; empty when there is none.
QString loadString(int id);

// The program's version values.
struct VersionInfo {
    int fileVersion[4];
    int productVersion[4];
    const char* fileVersionText;
    const char* productVersionText;
    const char* internalName;
    int language;  // 1033: English, United States
};
const VersionInfo& versionInfo();

}  // namespace res

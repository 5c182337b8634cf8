/*
 * Builds the compose page. The constructor routes each button, the window-menu message and the
 * video edit control's three events to handlers, and DoDataExchange binds the fields to the
 * template's boxes. OnInitDialog sets the icon, focus order, drop targets, position slider and
 * Space shortcut, then resets the transport and pushes the fields to the boxes. UpdateTitle turns
 * the stored version into the shared title globals and the main window's text. Sound links copy a
 * picture row's start and end into its sound row: in the fields after a pull, and live in the
 * boxes as the user types.
 */
#include "compose/ComposePage.h"

#include "compose/DropTargets.h"
#include "control/VideoEditContract.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/HandlerGuard.h"
#include "framework/MessageBox.h"
#include "framework/VersionStore.h"
#include "res/Resource.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QSlider>
#include <QWidget>

using namespace res;

namespace {

// The version text keeps its first 256 characters, the room the title gives it.
constexpr int kVersionRoom = 256;

// Reads event argument `index` as a double; a list too short for it throws AutomationError instead
// of reading past its end.
double argumentR8(const fw::VariantList& args, size_t index) {
    if (index >= args.size()) throw fw::AutomationError("The control's event is missing an argument.");
    return args[index].toR8();
}

}  // namespace

CComposePage::CComposePage()
    : fw::PropertyPage(res::dialogTemplate(IDD_COMPOSE_PAGE)), m_icon(loadIcon(IDR_MAINFRAME)) {
    // The WPARAM narrows to unsigned, and the message always answers 0.
    addMessage(fw::WM_SYSCOMMAND, [this](fw::WPARAM w, fw::LPARAM) {
        OnSysCommand(static_cast<unsigned>(w));
        return fw::LRESULT(0);
    });
    addCommand(IDC_PLAY, [this] { OnPlay(); });
    addCommand(IDC_BROWSE_FIRST_VIDEO, [this] { OnBrowseFirstVideo(); });
    addCommand(IDC_PAUSE, [this] { OnPause(); });
    addCommand(IDC_STOP, [this] { OnStop(); });
    addCommand(IDC_ASPECT_RATIO, [this] { OnAspectRatio(); });
    addCommand(IDC_FIT_TO_WINDOW, [this] { OnFitToWindow(); });
    addCommand(IDC_BROWSE_SECOND_VIDEO, [this] { OnBrowseSecondVideo(); });
    addCommand(IDC_BROWSE_FIRST_AUDIO, [this] { OnBrowseFirstAudio(); });
    addCommand(IDC_BROWSE_SECOND_AUDIO, [this] { OnBrowseSecondAudio(); });
    addCommand(IDC_ADD_TRANSITION, [this] { OnAddTransition(); });
    addCommand(IDC_START_MERGE, [this] { OnStartMerge(); });
    // Both link boxes share one handler, which pulls and applies both links at once.
    addCommand(IDC_FIRST_SOUND_LINK, [this] { OnSoundLink(); });
    addCommand(IDC_SECOND_SOUND_LINK, [this] { OnSoundLink(); });

    namespace event = contract::event;
    // Event arguments arrive as a variant list: the position in seconds at index 0, and progress
    // as done, then total.
    addEvent(IDC_VIDEO_EDIT, event::OnPositionChanged,
             [this](const fw::VariantList& a) { this->OnPositionChanged(argumentR8(a, 0)); });
    addEvent(IDC_VIDEO_EDIT, event::OnProgress,
             [this](const fw::VariantList& a) { this->OnProgress(argumentR8(a, 0), argumentR8(a, 1)); });
    addEvent(IDC_VIDEO_EDIT, event::OnComplete, [this](const fw::VariantList&) { this->OnComplete(); });
}

CComposePage::~CComposePage() = default;

void CComposePage::DoDataExchange(fw::DataExchange& dx) {
    // The base class exchanges first; a pull that meets a box that is not a number makes
    // UpdateData(true) return false, which OnSoundLink and the browse code check before using any
    // field.
    fw::PropertyPage::DoDataExchange(dx);
    fw::DDX_Control(dx, IDC_CURRENT_TIME, m_currentTimeEdit);
    fw::DDX_Control(dx, IDC_STOP, m_stopButton);
    fw::DDX_Control(dx, IDC_PAUSE, m_pauseButton);
    fw::DDX_Text(dx, IDC_CURRENT_TIME, m_currentTime);
    fw::DDX_Text(dx, IDC_FIRST_VIDEO_PATH, m_firstVideoPath);
    fw::DDX_Control(dx, IDC_VIDEO_EDIT, m_videoEdit);
    fw::DDX_Text(dx, IDC_FIRST_VIDEO_START, m_firstVideoStart);
    fw::DDX_Text(dx, IDC_FIRST_VIDEO_END, m_firstVideoEnd);
    fw::DDX_Radio(dx, IDC_ASPECT_RATIO, m_aspectMode);
    fw::DDX_Text(dx, IDC_SECOND_VIDEO_START, m_secondVideoStart);
    fw::DDX_Text(dx, IDC_SECOND_VIDEO_PATH, m_secondVideoPath);
    fw::DDX_Text(dx, IDC_SECOND_VIDEO_END, m_secondVideoEnd);
    fw::DDX_Text(dx, IDC_TRANSITION_END, m_transitionEnd);
    fw::DDX_Text(dx, IDC_TRANSITION_START, m_transitionStart);
    fw::DDX_Text(dx, IDC_FIRST_AUDIO_PATH, m_firstAudioPath);
    fw::DDX_Text(dx, IDC_SECOND_AUDIO_PATH, m_secondAudioPath);
    fw::DDX_Text(dx, IDC_FIRST_AUDIO_END, m_firstAudioEnd);
    fw::DDX_Text(dx, IDC_SECOND_AUDIO_END, m_secondAudioEnd);
    fw::DDX_Text(dx, IDC_FIRST_AUDIO_START, m_firstAudioStart);
    fw::DDX_Text(dx, IDC_SECOND_AUDIO_START, m_secondAudioStart);
    fw::DDX_Text(dx, IDC_TRANSITION_NAME, m_transitionName);
    fw::DDX_Text(dx, IDC_TRANSITION_ID, m_transitionId);
    fw::DDX_Text(dx, IDC_OUTPUT_WIDTH, m_outputWidth);
    fw::DDX_Text(dx, IDC_OUTPUT_HEIGHT, m_outputHeight);
    fw::DDX_Radio(dx, IDC_STRETCH_TO_FIT, m_resizeMode);
    fw::DDX_Text(dx, IDC_FRAME_RATE, m_frameRate);
    fw::DDX_Check(dx, IDC_FIRST_SOUND_LINK, m_firstSoundLinked);
    fw::DDX_Check(dx, IDC_SECOND_SOUND_LINK, m_secondSoundLinked);
}

bool CComposePage::OnInitDialog() {
    // The base class initialises first, so the controls exist before the icon, the tab order and
    // the slider touch them.
    fw::PropertyPage::OnInitDialog();
    // A page on this desktop has no window menu of its own, so no About entry
    // is added to one; the main window offers the About box instead.
    SetIcon(m_icon, true);
    SetIcon(m_icon, false);
    // Tab walks the boxes as they are read, row by row. The picture area
    // shows no focus, so it is no stop on the way.
    if (QWidget* picture = GetDlgItem(res::IDC_VIDEO_EDIT)) picture->setFocusPolicy(Qt::NoFocus);
    fw::setReadingTabOrder(*this);
    installDropTargets();
    placePositionSlider();
    followPictureTimes();
    // Space plays and pauses; a box being typed in keeps its spaces (a line
    // edit claims the key before any shortcut).
    auto* playPause = new QShortcut(QKeySequence(Qt::Key_Space), GetSafeHwnd());
    // The shortcut belongs to the page's window and fires only while focus is inside it;
    // HandlerGuard::run wraps the handler.
    playPause->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(playPause, &QShortcut::activated, [this] { fw::HandlerGuard::run([this] { OnPlayPauseKey(); }); });
    ResetTransport();
    // The radio fields start at -1; setting both to 0 before the push selects the first button of
    // each group ("Aspect ratio", stretch).
    m_aspectMode = 0;
    m_resizeMode = 0;
    UpdateData(false);
    UpdateTitle();
    return true;
}

void CComposePage::ResetTransport() {
    m_transportState = "STOP";
    // Clearing the hold together with the state lets a later Space start from STOP instead of
    // resuming.
    previewHeld_ = false;
    m_videoEdit.StopPlayback();
    m_pauseButton.EnableWindow(false);
    m_stopButton.EnableWindow(false);
    // Nothing to move while stopped; the knob stays where the preview stopped.
    if (positionSlider_) positionSlider_->setEnabled(false);
}

void CComposePage::UpdateTitle() {
    // An absent value leaves the version empty, so the title becomes "Splicora V".
    const auto stored = fw::RegQueryValue(QString::fromLatin1(fw::kVersionKey), 512);
    QString version = stored ? QString::fromStdString(*stored) : QString();
    if (version.size() > kVersionRoom) {
        int keep = kVersionRoom;
        // Example: 257 UTF-16 units whose 256th is a high surrogate keep 255, so the surrogate
        // pair is not cut in half.
        if (version[keep - 1].isHighSurrogate()) --keep;  // never split a character
        version.truncate(keep);
    }
    g_version = version.toStdString();
    g_title = g_productName + " V" + g_version;
    // The globals are set even when no main window exists; only the window text needs one.
    if (g_mainWindow) g_mainWindow->SetWindowText(QString::fromStdString(g_title));
}

void CComposePage::OnSysCommand(unsigned id) {
    // The low four bits of a system command are masked off before the comparison; with no About
    // box set, the command does nothing.
    if ((id & 0xFFF0) == IDM_ABOUTBOX && showAbout_) showAbout_();
}

void CComposePage::applySoundLinks() {
    // Works on the fields alone, so a pull must come before it and a push after it for the boxes
    // to show the copy.
    if (m_firstSoundLinked) m_firstAudioStart = m_firstVideoStart, m_firstAudioEnd = m_firstVideoEnd;
    if (m_secondSoundLinked) m_secondAudioStart = m_secondVideoStart, m_secondAudioEnd = m_secondVideoEnd;
}

void CComposePage::followPictureTimes() {
    struct Pair {
        int picture, sound, link;
    };
    // Each picture time box is paired with its sound box and with the link box of the same clip; a
    // pair with a missing or differently typed item is skipped.
    const Pair pairs[] = {{IDC_FIRST_VIDEO_START, IDC_FIRST_AUDIO_START, IDC_FIRST_SOUND_LINK},
                          {IDC_FIRST_VIDEO_END, IDC_FIRST_AUDIO_END, IDC_FIRST_SOUND_LINK},
                          {IDC_SECOND_VIDEO_START, IDC_SECOND_AUDIO_START, IDC_SECOND_SOUND_LINK},
                          {IDC_SECOND_VIDEO_END, IDC_SECOND_AUDIO_END, IDC_SECOND_SOUND_LINK}};
    for (const Pair& pair : pairs) {
        auto* picture = qobject_cast<QLineEdit*>(GetDlgItem(pair.picture));
        auto* sound = qobject_cast<QLineEdit*>(GetDlgItem(pair.sound));
        auto* link = qobject_cast<QAbstractButton*>(GetDlgItem(pair.link));
        if (!picture || !sound || !link) continue;
        // Each key typed into the picture's time shows in the sound's at once.
        QObject::connect(picture, &QLineEdit::textEdited, sound, [sound, link](const QString& text) {
            // The link is read at each keystroke, so ticking it later copies from the next key on.
            // textEdited comes only from typing, so times written into the picture box by a push
            // are not copied here; applySoundLinks covers those.
            if (link->isChecked()) fw::setItemText(sound, text);
        });
    }
}

void CComposePage::OnSoundLink() {
    // The click has ticked or cleared the box; the pull reads it and every time.
    if (!UpdateData(true)) return;
    // Copies both clips' picture times, each only where its box is ticked.
    applySoundLinks();
    UpdateData(false);
}

// True for an accepted Add, and for a refusal with no reason (an empty slot held in place); only a
// refusal with a reason shows "<box> cannot be used:" followed by the reason.
bool CComposePage::acceptedByControl(bool added, const char* box) {
    if (added) return true;
    const std::string reason = m_videoEdit.LastError();
    if (reason.empty()) return true;
    fw::AfxMessageBox(QString::fromLatin1(box) + QStringLiteral(" cannot be used:\n") + QString::fromStdString(reason));
    return false;
}

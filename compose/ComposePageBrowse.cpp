// Clip selection: the four browse buttons, files dropped on the page, and
// the rounding of probe results.
#include "compose/ComposePage.h"
#include "compose/DropTargets.h"
#include "compose/PageFilters.h"
#include "compose/RecentFolder.h"

#include "framework/FileDialog.h"
#include "framework/MessageBox.h"
#include "framework/Messages.h"
#include "res/Resource.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace {

// Seconds a still picture shows when the video slot gets no running time.
constexpr double kStillSeconds = 1.0;
// Frame rate used when the first video reports none.
constexpr double kFallbackFrameRate = 25.0;
// Default transition end (seconds after the cut) once the first clip plays.
constexpr double kDefaultTransitionEnd = 3.0;

// Truncation toward zero to 32 bits; saturates where the value does not fit
// and answers 0 for NaN, so that the comparison below stays defined.
double truncatedToInt32(double y) {
    if (std::isnan(y)) return 0.0;
    if (y >= 2147483647.0) return 2147483647.0;
    if (y <= -2147483648.0) return -2147483648.0;
    return static_cast<double>(static_cast<int32_t>(y));
}

// Reading a chosen file (a large still picture is decoded whole) can take a
// moment: the pointer says so until the reading ends, however it ends.
class WaitingPointer {
public:
    WaitingPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitingPointer() { QGuiApplication::restoreOverrideCursor(); }
    WaitingPointer(const WaitingPointer&) = delete;
    WaitingPointer& operator=(const WaitingPointer&) = delete;
};

// Why the chosen file cannot go into a row (it has nothing the row plays),
// or empty when it can.
using RowCheck = std::function<QString(const std::string& path)>;

// The common browse procedure: the boxes are read first, so what the user
// typed is kept (a box that is not a number ends it there, with the prompt);
// then the file from `choose`: either the chosen path with start 0 and the
// slot's own probes, or, with none, an emptied path; in both cases the
// fields are pushed to the boxes and the transport is reset. A file the row
// cannot play is refused with its name and the reason, and changes nothing.
bool browse(CComposePage& page, const std::function<std::optional<std::string>()>& choose, const RowCheck& check,
            std::string& path, double& start, const std::function<void(const std::string&)>& probeAndFill) {
    if (!page.UpdateData(true)) return false;
    if (const auto chosen = choose()) {
        QString refusal;
        {
            const WaitingPointer waiting;
            refusal = check(*chosen);
            if (refusal.isEmpty()) {
                path = *chosen;
                start = 0.0;
                probeAndFill(path);
            }
        }
        if (!refusal.isEmpty()) {
            fw::AfxMessageBox(refusal);
            return false;
        }
    } else {
        path.clear();
    }
    page.UpdateData(false);
    page.ResetTransport();
    return true;
}

QString fileName(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

}  // namespace

double CComposePage::RoundToPlaces(double value, int places) {
    const double factor = places <= 0 ? 1.0 : std::trunc(std::pow(10.0, places));
    const double y = value * factor;
    const double t = truncatedToInt32(y);
    // Half-up for positive values; a negative value with a fraction at this
    // scale always goes down, and NaN takes the floor branch.
    if (y >= t + 0.5) return std::ceil(y) / factor;
    return std::floor(y) / factor;
}

std::optional<std::string> CComposePage::fromOpenDialog() {
    fw::CFileDialog dialog(true, QString(), QString(), fw::OFN_FILEMUSTEXIST, QString::fromLatin1(page_filters::kOpen),
                           GetSafeHwnd());
    dialog.SetInitialDirectory(recent_folder::startFolder());
    if (dialog.DoModal() != fw::IDOK) return std::nullopt;
    recent_folder::remember(dialog.GetPathName());
    return dialog.GetPathName().toStdString();
}

// A movie's own sound fills its sound row, linked to the picture's times; a
// movie without sound leaves the row empty (silence), since a file without
// sound is no sound.
void CComposePage::takeOwnSound(const std::string& path, double length, std::string& soundPath, double& start,
                                double& end, bool& linked) {
    const bool hasSound = m_videoEdit.HasSound(path);
    soundPath = hasSound ? path : std::string();
    start = 0.0;
    end = hasSound ? length : 0.0;
    linked = hasSound;
}

bool CComposePage::chooseClip(ClipSlot slot, const FileSource& source) {
    const RowCheck needsPicture = [this](const std::string& path) {
        if (m_videoEdit.HasPicture(path)) return QString();
        return QStringLiteral("%1 cannot be used as a video: it holds no picture.").arg(fileName(path));
    };
    const RowCheck needsSound = [this](const std::string& path) {
        if (m_videoEdit.HasSound(path)) return QString();
        return QStringLiteral("%1 cannot be used as a sound: it holds no sound.").arg(fileName(path));
    };
    // A still has no sound of its own: a sound row that held the replaced
    // video's own file would play that video's sound under the picture.
    const auto dropOwnSound = [](const std::string& replaced, std::string& soundPath, double& soundStart,
                                 double& soundEnd, bool& linked) {
        if (!replaced.empty() && soundPath == replaced) soundPath.clear(), soundStart = 0.0, soundEnd = 0.0;
        linked = false;
    };
    const bool taken = [&] {
        switch (slot) {
        case ClipSlot::FirstVideo:
            return browse(*this, source, needsPicture, m_firstVideoPath, m_firstVideoStart,
                          [this, replaced = m_firstVideoPath, dropOwnSound](const std::string& path) {
                              const double d = RoundToPlaces(m_videoEdit.GetMediaDuration(path), 2);
                              m_outputHeight = m_videoEdit.GetVideoHeight(path);
                              m_outputWidth = m_videoEdit.GetVideoWidth(path);
                              m_frameRate = RoundToPlaces(m_videoEdit.GetVideoFrameRate(path), 2);
                              if (m_frameRate == 0.0) m_frameRate = kFallbackFrameRate;
                              if (d == 0.0) {
                                  m_firstVideoEnd = kStillSeconds;
                                  m_transitionEnd = kStillSeconds;
                                  dropOwnSound(replaced, m_firstAudioPath, m_firstAudioStart, m_firstAudioEnd,
                                               m_firstSoundLinked);
                                  return;
                              }
                              m_firstVideoEnd = d;
                              m_transitionEnd = kDefaultTransitionEnd;
                              // The clip's own sound goes with it, and with its trims, unless
                              // another audio file is chosen later.
                              takeOwnSound(path, d, m_firstAudioPath, m_firstAudioStart, m_firstAudioEnd,
                                           m_firstSoundLinked);
                          });
        case ClipSlot::SecondVideo:
            return browse(*this, source, needsPicture, m_secondVideoPath, m_secondVideoStart,
                          [this, replaced = m_secondVideoPath, dropOwnSound](const std::string& path) {
                              const double d = RoundToPlaces(m_videoEdit.GetMediaDuration(path), 2);
                              if (d == 0.0) {
                                  m_secondVideoEnd = kStillSeconds;
                                  dropOwnSound(replaced, m_secondAudioPath, m_secondAudioStart, m_secondAudioEnd,
                                               m_secondSoundLinked);
                                  return;
                              }
                              m_secondVideoEnd = d;
                              takeOwnSound(path, d, m_secondAudioPath, m_secondAudioStart, m_secondAudioEnd,
                                           m_secondSoundLinked);
                          });
        case ClipSlot::FirstAudio:
            return browse(*this, source, needsSound, m_firstAudioPath, m_firstAudioStart,
                          [this](const std::string& path) {
                              m_firstAudioEnd = RoundToPlaces(m_videoEdit.GetMediaDuration(path), 2);
                              // Another file is a sound of its own; the clip's own file follows its picture again.
                              m_firstSoundLinked = path == m_firstVideoPath;
                              if (m_firstSoundLinked)
                                  m_firstAudioStart = m_firstVideoStart, m_firstAudioEnd = m_firstVideoEnd;
                          });
        case ClipSlot::SecondAudio:
            return browse(*this, source, needsSound, m_secondAudioPath, m_secondAudioStart,
                          [this](const std::string& path) {
                              m_secondAudioEnd = RoundToPlaces(m_videoEdit.GetMediaDuration(path), 2);
                              m_secondSoundLinked = path == m_secondVideoPath;
                              if (m_secondSoundLinked)
                                  m_secondAudioStart = m_secondVideoStart, m_secondAudioEnd = m_secondVideoEnd;
                          });
        }
        return false;
    }();
    // A new picture row changes the movie: its first picture, and a slider as long as it.
    if (taken && (slot == ClipSlot::FirstVideo || slot == ClipSlot::SecondVideo)) {
        showSliderAt(0.0);
        showPoster();
    }
    return taken;
}

void CComposePage::OnBrowseFirstVideo() {
    chooseClip(ClipSlot::FirstVideo, [this] { return fromOpenDialog(); });
}
void CComposePage::OnBrowseSecondVideo() {
    chooseClip(ClipSlot::SecondVideo, [this] { return fromOpenDialog(); });
}
void CComposePage::OnBrowseFirstAudio() {
    chooseClip(ClipSlot::FirstAudio, [this] { return fromOpenDialog(); });
}
void CComposePage::OnBrowseSecondAudio() {
    chooseClip(ClipSlot::SecondAudio, [this] { return fromOpenDialog(); });
}

void CComposePage::OnDropFile(ClipSlot slot, const std::string& path) {
    chooseClip(slot, [&path] { return std::optional<std::string>(path); });
}

void CComposePage::OnDropTwoFiles(const std::string& first, const std::string& second) {
    if (chooseClip(ClipSlot::FirstVideo, [&first] { return std::optional<std::string>(first); }))
        chooseClip(ClipSlot::SecondVideo, [&second] { return std::optional<std::string>(second); });
}

void CComposePage::OnOpenFiles(const std::vector<std::string>& files) {
    if (files.size() == 1) OnDropFile(ClipSlot::FirstVideo, files[0]);
    else if (files.size() == 2) OnDropTwoFiles(files[0], files[1]);
    else if (files.size() > 2)
        fw::AfxMessageBox(QStringLiteral("Splicora opens one or two files, the first and the second clip; "
                                         "%1 were given, so none was opened.")
                              .arg(files.size()));
}

void CComposePage::installDropTargets() {
    struct Row {
        ClipSlot slot;
        int pathBox, button;
    };
    const Row rows[] = {{ClipSlot::FirstVideo, res::IDC_FIRST_VIDEO_PATH, res::IDC_BROWSE_FIRST_VIDEO},
                        {ClipSlot::FirstAudio, res::IDC_FIRST_AUDIO_PATH, res::IDC_BROWSE_FIRST_AUDIO},
                        {ClipSlot::SecondVideo, res::IDC_SECOND_VIDEO_PATH, res::IDC_BROWSE_SECOND_VIDEO},
                        {ClipSlot::SecondAudio, res::IDC_SECOND_AUDIO_PATH, res::IDC_BROWSE_SECOND_AUDIO}};
    const auto isItem = [this](int id, QWidget* under) {
        QWidget* item = GetDlgItem(id);
        return item && (item == under || item->isAncestorOf(under));
    };
    const clip_drop::Plan plan = [this, rows, isItem](const QStringList& files,
                                                      QWidget* under) -> std::function<void()> {
        // Two files anywhere on the page: the first and the second video.
        if (files.size() == 2)
            return [this, first = files[0].toStdString(), second = files[1].toStdString()] {
                OnDropTwoFiles(first, second);
            };
        if (files.size() != 1) return nullptr;
        // One file on a row's path box or "...": that row.
        for (const Row& row : rows)
            if (isItem(row.pathBox, under) || isItem(row.button, under))
                return [this, slot = row.slot, file = files[0].toStdString()] { OnDropFile(slot, file); };
        return nullptr;
    };
    dropTargets_ = std::make_unique<clip_drop::DropTargets>(GetSafeHwnd(), plan);
}

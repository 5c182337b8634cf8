// Clip selection: the four browse buttons and the rounding of probe results.
#include "compose/ComposePage.h"
#include "compose/PageFilters.h"

#include "framework/FileDialog.h"
#include "framework/Messages.h"

#include <cmath>
#include <functional>
#include <limits>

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

// The common browse procedure: the boxes are read first, so what the user
// typed is kept (a box that is not a number ends it there, with the prompt);
// then the Open dialog, then either the chosen path with start 0 and the
// slot's own probes, or an emptied path; in both cases the fields are pushed
// to the boxes and the transport is reset.
void browse(CComposePage& page, std::string& path, double& start,
            const std::function<void(const std::string&)>& probeAndFill) {
    if (!page.UpdateData(true)) return;
    fw::CFileDialog dialog(true, QString(), QString(), fw::OFN_FILEMUSTEXIST, QString::fromLatin1(page_filters::kOpen),
                           page.GetSafeHwnd());
    if (dialog.DoModal() == fw::IDOK) {
        path = dialog.GetPathName().toStdString();
        start = 0.0;
        probeAndFill(path);
    } else {
        path.clear();
    }
    page.UpdateData(false);
    page.ResetTransport();
}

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

void CComposePage::OnBrowseFirstVideo() {
    browse(*this, m_firstVideoPath, m_firstVideoStart, [this](const std::string& path) {
        const double d = RoundToPlaces(m_videoEdit.GetMediaDuration(path), 2);
        m_outputHeight = m_videoEdit.GetVideoHeight(path);
        m_outputWidth = m_videoEdit.GetVideoWidth(path);
        m_frameRate = RoundToPlaces(m_videoEdit.GetVideoFrameRate(path), 2);
        if (m_frameRate == 0.0) m_frameRate = kFallbackFrameRate;
        if (d == 0.0) {
            m_firstVideoEnd = kStillSeconds;
            m_transitionEnd = kStillSeconds;
            return;
        }
        m_firstVideoEnd = d;
        m_transitionEnd = kDefaultTransitionEnd;
        // The clip's own sound goes with it unless another audio file is chosen later.
        m_firstAudioPath = path;
        m_firstAudioStart = 0.0;
        m_firstAudioEnd = d;
    });
}

void CComposePage::OnBrowseSecondVideo() {
    browse(*this, m_secondVideoPath, m_secondVideoStart, [this](const std::string& path) {
        const double d = RoundToPlaces(m_videoEdit.GetMediaDuration(path), 2);
        if (d == 0.0) {
            m_secondVideoEnd = kStillSeconds;
            return;
        }
        m_secondVideoEnd = d;
        m_secondAudioPath = path;
        m_secondAudioStart = 0.0;
        m_secondAudioEnd = d;
    });
}

void CComposePage::OnBrowseFirstAudio() {
    browse(*this, m_firstAudioPath, m_firstAudioStart, [this](const std::string& path) {
        m_firstAudioEnd = RoundToPlaces(m_videoEdit.GetMediaDuration(path), 2);
    });
}

void CComposePage::OnBrowseSecondAudio() {
    browse(*this, m_secondAudioPath, m_secondAudioStart, [this](const std::string& path) {
        m_secondAudioEnd = RoundToPlaces(m_videoEdit.GetMediaDuration(path), 2);
    });
}

// Checks PLAY and Start Merge make of the boxes before they hand anything to
// the control: the output size, and a transition that outlasts the movie.
#include "compose/ComposePage.h"

#include "control/VideoEditContract.h"
#include "framework/Controls.h"
#include "framework/DataExchange.h"
#include "framework/MessageBox.h"
#include "framework/Messages.h"
#include "res/Resource.h"

#include <QLineEdit>

bool CComposePage::outputSizeUsable() {
    struct Side {
        int32_t pixels;
        const char* box;
        int id;
    };
    const Side sides[] = {{m_outputWidth, "File Width", res::IDC_OUTPUT_WIDTH},
                          {m_outputHeight, "File Height", res::IDC_OUTPUT_HEIGHT}};
    for (const Side& side : sides) {
        if (side.pixels >= contract::kMinOutputSide && side.pixels <= contract::kMaxOutputSide) continue;
        fw::AfxMessageBox(QStringLiteral("%1 must be from %2 to %3 pixels; %4 is outside that range.")
                              .arg(QLatin1String(side.box))
                              .arg(contract::kMinOutputSide)
                              .arg(contract::kMaxOutputSide)
                              .arg(side.pixels));
        if (auto* box = qobject_cast<QLineEdit*>(GetDlgItem(side.id))) {
            box->setFocus(Qt::OtherFocusReason);
            box->selectAll();
        }
        return false;
    }
    return true;
}

void CComposePage::offerToFitTransition() {
    if (m_transitionName.empty() || m_firstVideoPath.empty() || m_secondVideoPath.empty()) return;
    // Transition times count from the cut; the movie ends this long after it.
    const double afterCut = m_secondVideoEnd - m_secondVideoStart;
    // Only a window that starts inside the movie and ends past it; one wholly
    // outside is the control's to refuse.
    if (!(m_transitionEnd > afterCut) || !(m_transitionStart < afterCut)) return;
    const QString endText = QString::asprintf("%.15g", m_transitionEnd);
    const QString fitText = QString::asprintf("%.15g", afterCut);
    const int answer = fw::AfxQuestionBox(
        QStringLiteral("The transition ends %1 s after the cut, but the movie ends %2 s after it, so the "
                       "second clip never shows on its own: its last picture is still a blend.\n\n"
                       "Shorten the transition to end with the movie, or keep it as it is?")
            .arg(endText, fitText),
        QStringLiteral("Shorten it to fit"), QStringLiteral("Keep it"));
    if (answer != fw::IDYES) return;
    // The value the box shows, so the field and the box agree to the digit.
    m_transitionEnd = fw::parseDouble(fitText).value_or(afterCut);
    fw::setItemText(GetDlgItem(res::IDC_TRANSITION_END), fitText);
}

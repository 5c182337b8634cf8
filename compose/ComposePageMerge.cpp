// The merge job: Start Merge, and the control's progress and completion.
#include "compose/ComposePage.h"

#include <cmath>
#include <limits>

namespace {

// Truncation toward zero to 32 bits; a value out of range (or not a number)
// saturates instead of being undefined.
int32_t truncateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

void CComposePage::OnStartMerge() {}

void CComposePage::OnProgress(double done, double total) {
    fw::PostMessage(m_progressDialog, WM_PROGRESS_UPDATE, static_cast<fw::WPARAM>(truncateToInt32(done)),
                    static_cast<fw::LPARAM>(truncateToInt32(total)));
}

void CComposePage::OnComplete() {}

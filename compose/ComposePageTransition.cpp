// The transition picker's command on the page.
#include "compose/ComposePage.h"

#include "compose/TransitionPickerDialog.h"

#include <cstdint>

void CComposePage::OnAddTransition() {
    // Typed times are read first so the push below keeps them; a box that is
    // not a number ends here, with the prompt and without the picker.
    if (!UpdateData(true)) return;
    CTransitionPickerDialog picker;
    picker.m_page = this;
    if (picker.DoModal() == fw::IDOK) {
        // OK with nothing selected stores an empty name (no transition) and id -1.
        m_transitionName = picker.m_selectedName;
        m_transitionId = static_cast<int16_t>(picker.m_selectedIndex);
    } else {
        m_transitionName.clear();
        m_transitionId = 0;
    }
    UpdateData(false);
}

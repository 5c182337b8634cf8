// The transition picker's command on the page.
#include "compose/ComposePage.h"

void CComposePage::OnAddTransition() {}

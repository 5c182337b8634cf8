// The preview transport: PLAY, PAUSE, STOP, the aspect radios and the
// position display.
#include "compose/ComposePage.h"

void CComposePage::OnPlay() {}
void CComposePage::OnPause() {}
void CComposePage::OnStop() { ResetTransport(); }
void CComposePage::OnAspectRatio() {}
void CComposePage::OnFitToWindow() {}
void CComposePage::OnPositionChanged(double /*seconds*/) {}

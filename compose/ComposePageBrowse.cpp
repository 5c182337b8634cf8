// Clip selection: the four browse buttons and the rounding of probe results.
#include "compose/ComposePage.h"

double CComposePage::RoundToPlaces(double value, int /*places*/) { return value; }

void CComposePage::OnBrowseFirstVideo() {}
void CComposePage::OnBrowseSecondVideo() {}
void CComposePage::OnBrowseFirstAudio() {}
void CComposePage::OnBrowseSecondAudio() {}

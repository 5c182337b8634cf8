// The skinning object: our own skin, reached by the ProgID
// "SkinCrafter.SCSkin". A skin file is a Qt style sheet; loading reads it
// (relative names from the current directory) and activating applies it to
// the whole application. A missing or unreadable file leaves the system
// look; no call stops the program.
//
// Methods by DISPID: SetSkinFlagA (17, VT_I4), SetSkinFlagB (1, VT_I4),
// LoadSkinFile (2, VT_BSTR), ActivateSkin (18).
// Flag A is reserved (the program passes 0 and it changes nothing); flag B,
// when zero, makes ActivateSkin a no-op (the skin stays loaded but off).
#pragma once

#include "framework/Dispatch.h"
#include "framework/DispatchDriver.h"

#include <QString>

inline constexpr const char* kSkinProgId = "SkinCrafter.SCSkin";

namespace skin_dispid {
inline constexpr int SetSkinFlagB = 1;
inline constexpr int LoadSkinFile = 2;
inline constexpr int SetSkinFlagA = 17;
inline constexpr int ActivateSkin = 18;
}  // namespace skin_dispid

class StyleSheetSkin : public fw::DispatchObject {
public:
    fw::Variant invoke(int dispid, fw::InvokeKind kind, const fw::VariantList& args) override;

    bool isLoaded() const { return !sheet_.isNull(); }

private:
    int flagB_ = 1;
    QString sheet_;
};

void registerSkinClass(fw::ObjectRegistry& registry);

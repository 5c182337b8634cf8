// Checks of an automation call against the member's declared kind and
// argument types; each failure is an AutomationError naming the member.
#pragma once

#include "framework/Dispatch.h"

#include <initializer_list>

namespace videoedit {

// Throws when kind differs from expected, or when args differ from types in
// count or in any type. The text names the member and the offending argument
// ("AddVideoClip: argument 2 must be VT_R8, got VT_BSTR \"x\"").
void checkCall(const char* member, fw::InvokeKind kind, fw::InvokeKind expected, const fw::VariantList& args,
               std::initializer_list<fw::VarType> types);

}  // namespace videoedit

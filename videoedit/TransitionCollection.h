// The collection object that the control's Transitions property hands out:
// a snapshot of the engine's transition names. Count (DISPID 1, property
// get) -> VT_I2; Item (DISPID 3, method, VT_I2 zero-based index) -> VT_BSTR.
// The index is the id that AddTransition takes.
#pragma once

#include "framework/Dispatch.h"

#include <string>
#include <vector>

namespace videoedit {

class TransitionCollection : public fw::DispatchObject {
public:
    explicit TransitionCollection(std::vector<std::string> names);
    // A collection of the engine's transitions, in the engine's order.
    static std::shared_ptr<TransitionCollection> fromEngine();

    fw::Variant invoke(int dispid, fw::InvokeKind kind, const fw::VariantList& args) override;

private:
    std::vector<std::string> names_;
};

}  // namespace videoedit

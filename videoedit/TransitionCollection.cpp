/*
 * Exposes a fixed list of transition names to automation. fromEngine copies the engine's names
 * once, in order, and invoke answers Count with the list's size and Item with the name at a
 * zero-based index. An out-of-range index or an unknown DISPID throws AutomationError.
 */
#include "TransitionCollection.h"

#include "ArgumentCheck.h"
#include "control/VideoEditContract.h"
#include "engine/Transitions.h"

#include <limits>

namespace videoedit {

TransitionCollection::TransitionCollection(std::vector<std::string> names) : names_(std::move(names)) {
    // Count is a VT_I2; names past its range could never be addressed.
    if (names_.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max()))
        names_.resize(std::numeric_limits<int16_t>::max());
}

std::shared_ptr<TransitionCollection> TransitionCollection::fromEngine() {
    std::vector<std::string> names;
    for (const auto& info : engine::transitionList()) names.push_back(info.name);
    return std::make_shared<TransitionCollection>(std::move(names));
}

fw::Variant TransitionCollection::invoke(int dispid, fw::InvokeKind kind, const fw::VariantList& args) {
    switch (dispid) {
    case contract::dispid::CollectionCount:
        checkCall("Transitions.Count", kind, fw::InvokeKind::PropertyGet, args, {});
        // The cast cannot overflow because the constructor capped the list at 32767 names.
        return fw::Variant::i2(static_cast<int16_t>(names_.size()));
    case contract::dispid::CollectionItem: {
        checkCall("Transitions.Item", kind, fw::InvokeKind::Method, args, {fw::VarType::I2});
        const int index = args[0].toI2();
        // The index arrives as a signed 16-bit value, so negative indexes are refused here too;
        // with three names, index 3 is refused and the message gives the range 0 to 2.
        if (index < 0 || index >= static_cast<int>(names_.size()))
            throw fw::AutomationError("Transitions.Item: index " + std::to_string(index) + " is out of range (0 to " +
                                      std::to_string(int(names_.size()) - 1) + ")");
        return fw::Variant::bstr(names_[index]);
    }
    default: throw fw::AutomationError("The transition collection has no member with DISPID " + std::to_string(dispid));
    }
}

}  // namespace videoedit

/*
 * Maps ProgIDs to creators and lets a DispatchDriver hold one shared connection made from them.
 * InvokeHelper forwards method calls and throws when nothing is connected.
 */
#include "framework/DispatchDriver.h"

namespace fw {

void ObjectRegistry::registerProgId(const QString& progId, Creator creator) { creators_[progId] = std::move(creator); }

std::shared_ptr<DispatchObject> ObjectRegistry::create(const QString& progId) const {
    // Lookup is exact and case-sensitive, unlike ControlFactory.
    auto it = creators_.find(progId);
    return it == creators_.end() ? nullptr : it->second();
}

ObjectRegistry& ObjectRegistry::instance() {
    static ObjectRegistry registry;
    return registry;
}

bool DispatchDriver::CreateDispatch(const QString& progId, const ObjectRegistry& registry) {
    // A failed create still overwrites object_, releasing any earlier connection.
    object_ = registry.create(progId);
    return object_ != nullptr;
}

Variant DispatchDriver::InvokeHelper(int dispid, const VariantList& args) {
    if (!object_) throw AutomationError("The automation object is not connected.");
    return object_->invoke(dispid, InvokeKind::Method, args);
}

}  // namespace fw

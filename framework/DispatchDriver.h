// Automation clients of objects created by ProgID (objects without a window,
// such as the skinning object), and the registry of those classes.
#pragma once

#include "framework/Dispatch.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace fw {

class ObjectRegistry {
public:
    using Creator = std::function<std::shared_ptr<DispatchObject>()>;
    void registerProgId(const QString& progId, Creator creator);
    std::shared_ptr<DispatchObject> create(const QString& progId) const;  // null when unknown
    static ObjectRegistry& instance();

private:
    std::map<QString, Creator> creators_;
};

// Holds one connection to an object and releases it when destroyed.
class DispatchDriver {
public:
    // Connects to a new object of that ProgID; false when none can be made.
    bool CreateDispatch(const QString& progId, const ObjectRegistry& registry = ObjectRegistry::instance());
    void ReleaseDispatch() { object_.reset(); }
    bool isConnected() const { return object_ != nullptr; }
    // A method call by DISPID; throws AutomationError, also when not connected.
    Variant InvokeHelper(int dispid, const VariantList& args = {});

private:
    std::shared_ptr<DispatchObject> object_;
};

}  // namespace fw

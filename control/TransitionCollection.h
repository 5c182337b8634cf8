// CTransitionCollection: the automation client of the collection that the
// control's Transitions property hands out. It owns that reference and
// releases it when released or destroyed; a collection the control did not
// hand out (a null object) fails every call with a clear text.
#pragma once

#include "framework/Dispatch.h"

#include <memory>
#include <string>

class CTransitionCollection {
public:
    CTransitionCollection() = default;
    explicit CTransitionCollection(std::shared_ptr<fw::DispatchObject> collection)
        : collection_(std::move(collection)) {}

    short Count();
    std::string Item(short index);  // the name at a zero-based index
    void ReleaseDispatch() { collection_.reset(); }
    bool isConnected() const { return collection_ != nullptr; }

private:
    fw::DispatchObject& collection();
    std::shared_ptr<fw::DispatchObject> collection_;
};

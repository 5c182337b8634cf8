/*
 * Forwards Count and Item as automation calls on the held collection object. Each call goes
 * through collection(), which throws AutomationError once the reference is released or if none was
 * ever given.
 */
#include "control/TransitionCollection.h"

#include "control/VideoEditContract.h"

fw::DispatchObject& CTransitionCollection::collection() {
    if (!collection_) throw fw::AutomationError("The video edit control gave no list of transitions.");
    return *collection_;
}

short CTransitionCollection::Count() {
    return collection().invoke(contract::dispid::CollectionCount, fw::InvokeKind::PropertyGet, {}).toI2();
}

std::string CTransitionCollection::Item(short index) {
    return collection()
        .invoke(contract::dispid::CollectionItem, fw::InvokeKind::Method, {fw::Variant::i2(index)})
        .toBStr();
}

// The automation contract between the program and a hosted control.
//
// The program drives a control by DISPID with variant arguments and gets
// variant results; the control raises events by DISPID to its container's
// event sink. A failed call throws AutomationError, which the framework
// catches at the handler boundary (see HandlerGuard.h) and shows once.
//
// Threads: everything here is used on the GUI thread only. A control that
// works on other threads marshals its events to the GUI thread before it
// calls EventSink::fireEvent.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QWidget;

namespace fw {

class DispatchObject;

// The subset of automation variant types the contract uses.
enum class VarType { Empty, I2, I4, R4, R8, Bool, BStr, Dispatch };

const char* varTypeName(VarType type);  // "VT_I2", ...

// A small value type standing in for an automation VARIANT. Strings are
// UTF-8; a VT_DISPATCH holds a shared reference that is released when the
// last Variant (or client) holding it goes away.
class Variant {
public:
    Variant() = default;
    static Variant i2(int16_t v);
    static Variant i4(int32_t v);
    static Variant r4(float v);
    static Variant r8(double v);
    static Variant boolean(bool v);
    static Variant bstr(std::string v);
    static Variant dispatch(std::shared_ptr<DispatchObject> v);

    VarType type() const { return type_; }
    bool isEmpty() const { return type_ == VarType::Empty; }

    // Typed reads: each throws AutomationError when the type differs, so a
    // control that is handed the wrong type fails the call with a clear text.
    int16_t toI2() const;
    int32_t toI4() const;
    float toR4() const;
    double toR8() const;
    bool toBool() const;
    const std::string& toBStr() const;
    std::shared_ptr<DispatchObject> toDispatch() const;

    std::string describe() const;  // "VT_R8 12.5", for logs and messages
    bool operator==(const Variant& other) const;

private:
    VarType type_ = VarType::Empty;
    int64_t int_ = 0;
    double real_ = 0.0;
    std::string str_;
    std::shared_ptr<DispatchObject> disp_;
};

using VariantList = std::vector<Variant>;

enum class InvokeKind { Method, PropertyGet, PropertyPut };

const char* invokeKindName(InvokeKind kind);

// A failed automation call: a missing control, an unknown DISPID, a wrong
// argument type, or a failure inside the control. what() is the text shown
// to the user.
class AutomationError : public std::runtime_error {
public:
    explicit AutomationError(const std::string& message) : std::runtime_error(message) {}
};

// Anything that answers Invoke: a control, or an object a control hands out
// (the transition collection).
class DispatchObject {
public:
    virtual ~DispatchObject() = default;
    // Property puts pass the new value as the single argument and return an
    // empty Variant. Throws AutomationError on any failure.
    virtual Variant invoke(int dispid, InvokeKind kind, const VariantList& args) = 0;
};

// The container side of a control's event interface.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Called on the GUI thread. Returns whether a handler was found.
    virtual bool fireEvent(int controlId, int dispid, const VariantList& args) = 0;
};

// A hosted control: a window plus the dispatch interface plus an event
// source. The control's window is a child of the page that hosts it.
class Control : public DispatchObject {
public:
    virtual QWidget* widget() = 0;
    // The container registers its sink once after creation; controlId is the
    // template item id (1005 on the compose page). A null sink detaches.
    virtual void advise(EventSink* sink, int controlId) = 0;
};

// Creates controls by class id, loading the initial state that the dialog
// template carries for the item. The program registers the classes it can
// host at start-up; an unregistered class id gives no control.
class ControlFactory {
public:
    using Creator = std::function<std::unique_ptr<Control>(QWidget* parent, const QByteArray& initialState)>;

    void registerClass(const QString& classId, Creator creator);
    void unregisterClass(const QString& classId);
    bool isRegistered(const QString& classId) const;
    // Null when the class is not registered or the creator failed.
    std::unique_ptr<Control> create(const QString& classId, QWidget* parent, const QByteArray& initialState) const;
    // The same; on failure `whyNot` (when given) says why, for the user.
    std::unique_ptr<Control> create(const QString& classId, QWidget* parent, const QByteArray& initialState,
                                    std::string* whyNot) const;

    // The factory the dialog templates use. The program registers its
    // control classes here before the first dialog is created.
    static ControlFactory& instance();

private:
    std::map<QString, Creator> creators_;
};

}  // namespace fw

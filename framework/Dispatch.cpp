/*
 * Implements the Variant value type, its type names and equality, and the control factory that is
 * keyed by class id. Each Variant factory sets type_ and fills one payload field. I2, I4 and Bool
 * all share int_, and R4 and R8 share real_. Each typed read checks the tag and throws
 * AutomationError through typeMismatch when it differs. ControlFactory upper-cases the class id on
 * every register, erase and lookup. create turns a missing class, a null creator result or a
 * thrown std::exception into a null control, with an optional reason.
 */
#include "framework/Dispatch.h"

#include <charconv>

namespace fw {

const char* varTypeName(VarType type) {
    switch (type) {
    case VarType::Empty: return "VT_EMPTY";
    case VarType::I2: return "VT_I2";
    case VarType::I4: return "VT_I4";
    case VarType::R4: return "VT_R4";
    case VarType::R8: return "VT_R8";
    case VarType::Bool: return "VT_BOOL";
    case VarType::BStr: return "VT_BSTR";
    case VarType::Dispatch: return "VT_DISPATCH";
    }
    // This line is reached only for a value outside the enumerators; it gives text rather than
    // null, so the string concatenation in typeMismatch still works.
    return "VT_?";
}

const char* invokeKindName(InvokeKind kind) {
    switch (kind) {
    case InvokeKind::Method: return "call";
    case InvokeKind::PropertyGet: return "get";
    case InvokeKind::PropertyPut: return "put";
    }
    return "?";
}

// The 16-bit value is widened into the shared 64-bit payload, and toI2 narrows it back.
Variant Variant::i2(int16_t v) {
    Variant r;
    r.type_ = VarType::I2;
    r.int_ = v;
    return r;
}

Variant Variant::i4(int32_t v) {
    Variant r;
    r.type_ = VarType::I4;
    r.int_ = v;
    return r;
}

// The float is stored as a double and toR4 narrows it back, so the value round-trips exactly.
Variant Variant::r4(float v) {
    Variant r;
    r.type_ = VarType::R4;
    r.real_ = v;
    return r;
}

Variant Variant::r8(double v) {
    Variant r;
    r.type_ = VarType::R8;
    r.real_ = v;
    return r;
}

// The value is stored as exactly 1 or 0, which lets operator== compare two Bool variants through
// int_.
Variant Variant::boolean(bool v) {
    Variant r;
    r.type_ = VarType::Bool;
    r.int_ = v ? 1 : 0;
    return r;
}

Variant Variant::bstr(std::string v) {
    Variant r;
    r.type_ = VarType::BStr;
    r.str_ = std::move(v);
    return r;
}

Variant Variant::dispatch(std::shared_ptr<DispatchObject> v) {
    Variant r;
    r.type_ = VarType::Dispatch;
    r.disp_ = std::move(v);
    return r;
}

namespace {
// Because this is noreturn, each typed read can fall through to its return. For example, toI4 on a
// BStr throws "Type mismatch: expected VT_I4, got VT_BSTR."
[[noreturn]] void typeMismatch(VarType want, VarType have) {
    throw AutomationError(std::string("Type mismatch: expected ") + varTypeName(want) + ", got " + varTypeName(have) +
                          ".");
}
}  // namespace

int16_t Variant::toI2() const {
    if (type_ != VarType::I2) typeMismatch(VarType::I2, type_);
    return static_cast<int16_t>(int_);
}

int32_t Variant::toI4() const {
    if (type_ != VarType::I4) typeMismatch(VarType::I4, type_);
    return static_cast<int32_t>(int_);
}

float Variant::toR4() const {
    if (type_ != VarType::R4) typeMismatch(VarType::R4, type_);
    return static_cast<float>(real_);
}

double Variant::toR8() const {
    if (type_ != VarType::R8) typeMismatch(VarType::R8, type_);
    return real_;
}

bool Variant::toBool() const {
    if (type_ != VarType::Bool) typeMismatch(VarType::Bool, type_);
    return int_ != 0;
}

const std::string& Variant::toBStr() const {
    if (type_ != VarType::BStr) typeMismatch(VarType::BStr, type_);
    return str_;
}

// The caller gets its own shared reference, which is null when dispatch was given null.
std::shared_ptr<DispatchObject> Variant::toDispatch() const {
    if (type_ != VarType::Dispatch) typeMismatch(VarType::Dispatch, type_);
    return disp_;
}

std::string Variant::describe() const {
    std::string out = varTypeName(type_);
    switch (type_) {
    case VarType::Empty: break;
    case VarType::I2:
    case VarType::I4: out += " " + std::to_string(int_); break;
    case VarType::R4:
    case VarType::R8: {
        char buf[64];
        // Up to 15 significant digits in general format: 12.5 gives "12.5", and an R4 holding 0.1f
        // prints its widened value as "0.100000001490116".
        auto res = std::to_chars(buf, buf + sizeof buf, real_, std::chars_format::general, 15);
        out += " " + std::string(buf, res.ptr);
        break;
    }
    case VarType::Bool: out += int_ ? " TRUE" : " FALSE"; break;
    case VarType::BStr: out += " \"" + str_ + "\""; break;
    // Only tells whether a reference is held; the object itself is not described.
    case VarType::Dispatch: out += disp_ ? " object" : " null"; break;
    }
    return out;
}

bool Variant::operator==(const Variant& other) const {
    if (type_ != other.type_) return false;
    switch (type_) {
    case VarType::Empty: return true;
    case VarType::I2:
    case VarType::I4:
    case VarType::Bool: return int_ == other.int_;
    case VarType::R4:
    case VarType::R8: return real_ == other.real_;
    case VarType::BStr: return str_ == other.str_;
    // Compares which object is referenced, not the objects' contents.
    case VarType::Dispatch: return disp_ == other.disp_;
    }
    return false;
}

void ControlFactory::registerClass(const QString& classId, Creator creator) {
    // "Abc.1" and "ABC.1" share one entry, and registering again replaces the earlier creator.
    creators_[classId.toUpper()] = std::move(creator);
}

void ControlFactory::unregisterClass(const QString& classId) { creators_.erase(classId.toUpper()); }

bool ControlFactory::isRegistered(const QString& classId) const { return creators_.count(classId.toUpper()) != 0; }

std::unique_ptr<Control> ControlFactory::create(const QString& classId, QWidget* parent,
                                                const QByteArray& initialState) const {
    return create(classId, parent, initialState, nullptr);
}

std::unique_ptr<Control> ControlFactory::create(const QString& classId, QWidget* parent, const QByteArray& initialState,
                                                std::string* whyNot) const {
    auto it = creators_.find(classId.toUpper());
    if (it == creators_.end()) {
        if (whyNot) *whyNot = "no control of class " + classId.toStdString() + " is installed";
        return nullptr;
    }
    // Only exceptions derived from std::exception are turned into a null control; whyNot is left
    // as it was on success.
    try {
        auto control = it->second(parent, initialState);
        // A creator may also fail by returning null without throwing.
        if (!control && whyNot) *whyNot = "the control of class " + classId.toStdString() + " could not start";
        return control;
    } catch (const std::exception& e) {
        if (whyNot) *whyNot = std::string("the control could not start: ") + e.what();
        return nullptr;
    }
}

ControlFactory& ControlFactory::instance() {
    // A function-local static, built on the first call and shared by every later caller.
    static ControlFactory factory;
    return factory;
}

}  // namespace fw

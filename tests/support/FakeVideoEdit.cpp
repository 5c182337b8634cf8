/*
 * Stands in for the video edit control in tests by checking, logging and answering each call.
 * invoke looks the DISPID up in a fixed contract table and writes a text line to the log. It then
 * rejects any kind or argument-type mismatch and answers from scripted failures, queued results,
 * set results and then defaults, in that order. Transitions hands out a FakeCollection that logs
 * into its owner. The factory keeps only a weak reference to its shared State, and each fake
 * clears State::last on destruction if it is still the latest.
 */
#include "FakeVideoEdit.h"

#include "control/VideoEditContract.h"

#include <QLabel>

namespace fake {
namespace {

using fw::InvokeKind;
using fw::VarType;
namespace d = contract::dispid;

// The expected invocation kind and argument types, in order; invoke needs the same count and each
// type equal.
struct Signature {
    const char* name;
    InvokeKind kind;
    std::vector<VarType> args;
};

// Built once on first use and shared by nameOf, invoke and callsOf; a DISPID missing here is no
// member of the control.
const std::map<int, Signature>& contractTable() {
    static const std::map<int, Signature> table = {
        {d::Transitions, {"Transitions", InvokeKind::PropertyGet, {}}},
        {d::OutputHeight, {"OutputHeight", InvokeKind::PropertyPut, {VarType::I2}}},
        {d::OutputWidth, {"OutputWidth", InvokeKind::PropertyPut, {VarType::I2}}},
        {d::OutputBitDepth, {"OutputBitDepth", InvokeKind::PropertyPut, {VarType::I2}}},
        {d::OutputFormat, {"OutputFormat", InvokeKind::PropertyPut, {VarType::I4}}},
        {d::OutputFrameRate, {"OutputFrameRate", InvokeKind::PropertyPut, {VarType::R4}}},
        {d::KeepAspectRatio, {"KeepAspectRatio", InvokeKind::PropertyPut, {VarType::Bool}}},
        {d::AudioOptionA, {"AudioOptionA", InvokeKind::PropertyPut, {VarType::I2}}},
        {d::AudioOptionB, {"AudioOptionB", InvokeKind::PropertyPut, {VarType::I2}}},
        {d::AudioOptionC, {"AudioOptionC", InvokeKind::PropertyPut, {VarType::I2}}},
        {d::AudioSampleRate, {"AudioSampleRate", InvokeKind::PropertyPut, {VarType::I4}}},
        {d::SaveToFile, {"SaveToFile", InvokeKind::Method, {VarType::BStr}}},
        {d::GetMediaDuration, {"GetMediaDuration", InvokeKind::Method, {VarType::BStr}}},
        {d::StartPreview, {"StartPreview", InvokeKind::Method, {}}},
        {d::AddAudioClip, {"AddAudioClip", InvokeKind::Method, {VarType::BStr, VarType::R8, VarType::R8}}},
        {d::AddVideoClip, {"AddVideoClip", InvokeKind::Method, {VarType::BStr, VarType::R8, VarType::R8, VarType::I2}}},
        {d::AddTransition, {"AddTransition", InvokeKind::Method, {VarType::I2, VarType::R8, VarType::R8}}},
        {d::GetVideoHeight, {"GetVideoHeight", InvokeKind::Method, {VarType::BStr}}},
        {d::GetVideoWidth, {"GetVideoWidth", InvokeKind::Method, {VarType::BStr}}},
        {d::GetVideoFrameRate, {"GetVideoFrameRate", InvokeKind::Method, {VarType::BStr}}},
        {d::ClearTimeline, {"ClearTimeline", InvokeKind::Method, {}}},
        {d::StopPlayback, {"StopPlayback", InvokeKind::Method, {}}},
        {d::PausePlayback, {"PausePlayback", InvokeKind::Method, {}}},
        {d::ResumePlayback, {"ResumePlayback", InvokeKind::Method, {}}},
        {d::LastError, {"LastError", InvokeKind::PropertyGet, {}}},
        {d::SeekPreview, {"SeekPreview", InvokeKind::Method, {VarType::R8}}},
        {d::HasSound, {"HasSound", InvokeKind::Method, {VarType::BStr}}},
        {d::HasPicture, {"HasPicture", InvokeKind::Method, {VarType::BStr}}},
        {d::ShowPicture, {"ShowPicture", InvokeKind::Method, {VarType::R8}}},
    };
    return table;
}

// Each argument's describe() joined by ", "; an empty list gives "", so a call with no arguments
// logs as "StopPlayback()".
std::string joinArgs(const fw::VariantList& args) {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i].describe();
    return out;
}

// The collection the fake hands out: the names as they were when it was made.
class FakeCollection : public fw::DispatchObject {
public:
    // The names are copied at creation, so later changes to transitionNames do not reach a
    // collection already handed out.
    FakeCollection(std::weak_ptr<bool> ownerAlive, FakeVideoEdit& owner, std::vector<std::string> names)
        : ownerAlive_(std::move(ownerAlive)), owner_(&owner), names_(std::move(names)) {}
    // The weak pointer expires when the owning fake's alive_ goes with it, so a collection
    // outliving its fake logs no "Release".
    ~FakeCollection() override {
        if (!ownerAlive_.expired() && owner_->logReleases) owner_->record("Release");
    }
    // Count needs a property get with no arguments and Item needs a method call with one argument.
    // With three names, Item(VT_I2 2) returns the third and Item(VT_I2 3) throws out of range. Any
    // other DISPID or shape throws.
    fw::Variant invoke(int dispid, InvokeKind kind, const fw::VariantList& args) override {
        if (!ownerAlive_.expired()) owner_->recordDispid(dispid);
        if (dispid == d::CollectionCount && kind == InvokeKind::PropertyGet && args.empty()) {
            owner_->record("Count");
            return fw::Variant::i2(static_cast<int16_t>(names_.size()));
        }
        if (dispid == d::CollectionItem && kind == InvokeKind::Method && args.size() == 1) {
            owner_->record("Item(" + args[0].describe() + ")");
            const int index = args[0].toI2();
            if (index < 0 || index >= static_cast<int>(names_.size()))
                throw fw::AutomationError("Transition index " + std::to_string(index) + " is out of range.");
            return fw::Variant::bstr(names_[index]);
        }
        throw fw::AutomationError("The transition collection has no member " + std::to_string(dispid) + ".");
    }

private:
    std::weak_ptr<bool> ownerAlive_;
    FakeVideoEdit* owner_;
    std::vector<std::string> names_;
};

}  // namespace

// A DISPID not in the table gives "#" and the number, e.g. 999 gives "#999".
std::string nameOf(int dispid) {
    auto it = contractTable().find(dispid);
    return it == contractTable().end() ? "#" + std::to_string(dispid) : it->second.name;
}

// The label is parented to parent, so Qt deletes it with that widget rather than with the fake.
FakeVideoEdit::FakeVideoEdit(QWidget* parent, QByteArray initialState)
    : widget_(new QLabel(QStringLiteral("fake video edit"), parent)), initialState_(std::move(initialState)) {}

// The factory sets onDestroyed so that its last() stops pointing at this fake.
FakeVideoEdit::~FakeVideoEdit() {
    if (onDestroyed) onDestroyed();
}

void FakeVideoEdit::advise(fw::EventSink* sink, int controlId) {
    sink_ = sink;
    controlId_ = controlId;
}

// The DISPID is recorded before lookup, so an unknown member still shows in dispids() but not in
// the log.
fw::Variant FakeVideoEdit::invoke(int dispid, InvokeKind kind, const fw::VariantList& args) {
    if (onInvoke) onInvoke(dispid);
    dispids_.push_back(dispid);
    auto it = contractTable().find(dispid);
    if (it == contractTable().end())
        throw fw::AutomationError("The video edit control has no member " + std::to_string(dispid) + ".");
    const Signature& sig = it->second;
    std::string line;
    // The line is built and logged before the contract check, so a violating call still appears in
    // the log.
    if (kind == InvokeKind::PropertyPut) line = "put " + std::string(sig.name) + " " + joinArgs(args);
    else if (kind == InvokeKind::PropertyGet) line = "get " + std::string(sig.name);
    else line = std::string(sig.name) + "(" + joinArgs(args) + ")";
    log_.push_back(line);

    // For example, putting OutputHeight with an I4 instead of an I2 fails here and throws
    // "Contract violation: " followed by the logged line.
    bool typesMatch = kind == sig.kind && args.size() == sig.args.size();
    for (size_t i = 0; typesMatch && i < args.size(); ++i) typesMatch = args[i].type() == sig.args[i];
    if (!typesMatch) throw fw::AutomationError("Contract violation: " + line);

    // Scripted failures apply only to calls that passed the contract check, and they win over any
    // scripted result.
    auto failure = failures_.find(dispid);
    if (failure != failures_.end()) throw fw::AutomationError(failure->second);
    // A property put never returns a scripted value, even one set with setResult.
    if (kind == InvokeKind::PropertyPut) return {};

    // After queueResult(x, a) and setResult(x, b), the first call answers a and every later one b.
    // An emptied queue falls through to the set result.
    auto queued = queued_.find(dispid);
    if (queued != queued_.end() && !queued->second.empty()) {
        fw::Variant v = queued->second.front();
        queued->second.pop_front();
        return v;
    }
    auto result = results_.find(dispid);
    if (result != results_.end()) return result->second;
    return defaultResult(dispid);
}

// Transitions builds a new collection on each get, over transitionNames as they are then. Table
// members not listed here, such as ClearTimeline or StopPlayback, answer an empty Variant.
fw::Variant FakeVideoEdit::defaultResult(int dispid) {
    switch (dispid) {
    case d::Transitions: return fw::Variant::dispatch(std::make_shared<FakeCollection>(alive_, *this, transitionNames));
    case d::SaveToFile:
    case d::StartPreview:
    case d::AddAudioClip:
    case d::AddVideoClip:
    case d::AddTransition:
    case d::SeekPreview:
    case d::ShowPicture:
    case d::HasSound:
    case d::HasPicture: return fw::Variant::boolean(true);
    case d::GetMediaDuration:
    case d::GetVideoFrameRate: return fw::Variant::r8(0.0);
    case d::GetVideoHeight:
    case d::GetVideoWidth: return fw::Variant::i2(0);
    case d::LastError: return fw::Variant::bstr("");
    default: return {};
    }
}

void FakeVideoEdit::setResult(int dispid, fw::Variant value) { results_[dispid] = std::move(value); }

void FakeVideoEdit::queueResult(int dispid, fw::Variant value) { queued_[dispid].push_back(std::move(value)); }

void FakeVideoEdit::failOn(int dispid, std::string message) { failures_[dispid] = std::move(message); }

// Answers false when advise has not given a sink.
bool FakeVideoEdit::fire(int eventDispid, const fw::VariantList& args) {
    return sink_ && sink_->fireEvent(controlId_, eventDispid, args);
}

// Strips a "put " or "get " prefix and then needs the name followed by end, a space or "(". A name
// that is only the start of another name therefore does not match. A DISPID outside the table
// matches no lines.
std::vector<std::string> FakeVideoEdit::callsOf(int dispid) const {
    const std::string name = nameOf(dispid);
    std::vector<std::string> out;
    for (const auto& line : log_) {
        const std::string bare = line.rfind("put ", 0) == 0 || line.rfind("get ", 0) == 0 ? line.substr(4) : line;
        if (bare.rfind(name, 0) == 0 &&
            (bare.size() == name.size() || bare[name.size()] == ' ' || bare[name.size()] == '('))
            out.push_back(line);
    }
    return out;
}

// The lambda holds only a weak pointer, so it never touches freed state. Fakes created once the
// State is gone are still returned, just not tracked.
FakeVideoEditFactory::FakeVideoEditFactory(fw::ControlFactory& factory)
    : factory_(factory), state_(std::make_shared<State>()) {
    std::weak_ptr<State> weak = state_;
    factory_.registerClass(contract::kVideoEditClassId,
                           [weak](QWidget* parent, const QByteArray& state) -> std::unique_ptr<fw::Control> {
                               auto fake = std::make_unique<FakeVideoEdit>(parent, state);
                               if (auto s = weak.lock()) {
                                   s->last = fake.get();
                                   ++s->created;
                                   FakeVideoEdit* raw = fake.get();
                                   // Clears last only if it still points at this fake, so
                                   // destroying an older fake after a newer one was made leaves
                                   // last alone.
                                   fake->onDestroyed = [weak, raw] {
                                       if (auto alive = weak.lock(); alive && alive->last == raw) alive->last = nullptr;
                                   };
                                   // Runs after last and created are updated and before the fake
                                   // is handed back to the caller.
                                   if (s->setup) s->setup(*fake);
                               }
                               return fake;
                           });
}

// Unregistering here ends the fake's registration under the class id together with the factory
// object.
FakeVideoEditFactory::~FakeVideoEditFactory() { factory_.unregisterClass(contract::kVideoEditClassId); }

}  // namespace fake

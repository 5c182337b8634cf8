// A recording stand-in for the video edit control, for page tests.
//
// It checks every call against the control's contract (kind and argument
// types), logs it as a line of text, answers scripted results (or the
// defaults below), fails calls on demand with an AutomationError, and fires
// events to its container when a test asks.
//
// Log lines: "put OutputHeight VT_I2 120", "get Transitions",
// "StopPlayback()", "AddVideoClip(VT_BSTR \"a.mp4\", VT_R8 0, VT_R8 2, VT_I2 0)",
// and for the collection "Count", "Item(VT_I2 2)" and, with logReleases
// set, "Release" when the last reference to a collection goes.
//
// Defaults: TRUE for SaveToFile, StartPreview, SeekPreview, ShowPicture, HasSound, HasPicture and the Add calls; 0 for
// the probes; "" for LastError; Transitions hands out a fresh collection over transitionNames.
#pragma once

#include "framework/Dispatch.h"

#include <QByteArray>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fake {

// The contract name of a control DISPID ("OutputHeight"), or "#<id>".
std::string nameOf(int dispid);

class FakeVideoEdit : public fw::Control {
public:
    explicit FakeVideoEdit(QWidget* parent, QByteArray initialState = {});
    ~FakeVideoEdit() override;

    QWidget* widget() override { return widget_; }
    void advise(fw::EventSink* sink, int controlId) override;
    fw::Variant invoke(int dispid, fw::InvokeKind kind, const fw::VariantList& args) override;

    // Scripting.
    void setResult(int dispid, fw::Variant value);    // every later call
    void queueResult(int dispid, fw::Variant value);  // the next call only, before setResult's
    void failOn(int dispid, std::string message);     // every later call throws
    void clearFailures() { failures_.clear(); }
    std::vector<std::string> transitionNames;
    bool logReleases = false;

    // Fires an event to the container; answers whether a handler took it.
    bool fire(int eventDispid, const fw::VariantList& args = {});

    // The calls so far, oldest first.
    const std::vector<std::string>& log() const { return log_; }
    void clearLog() {
        log_.clear();
        dispids_.clear();
    }
    // The raw DISPIDs the calls came with, oldest first (the collection's
    // members too), for tests that check the numbers themselves.
    const std::vector<int>& dispids() const { return dispids_; }
    void recordDispid(int dispid) { dispids_.push_back(dispid); }
    // Log lines whose call names this DISPID's member.
    std::vector<std::string> callsOf(int dispid) const;

    const QByteArray& initialState() const { return initialState_; }
    fw::EventSink* sink() const { return sink_; }
    int controlId() const { return controlId_; }
    std::function<void()> onDestroyed;
    // Called at the start of every call, with its DISPID.
    std::function<void(int dispid)> onInvoke;

    void record(std::string line) { log_.push_back(std::move(line)); }

private:
    fw::Variant defaultResult(int dispid);

    QWidget* widget_;
    QByteArray initialState_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // collections outliving us stay quiet
    fw::EventSink* sink_ = nullptr;
    int controlId_ = 0;
    std::vector<std::string> log_;
    std::vector<int> dispids_;
    std::map<int, fw::Variant> results_;
    std::map<int, std::deque<fw::Variant>> queued_;
    std::map<int, std::string> failures_;
};

// Registers the fake under the video edit control's class id for as long as
// it lives, and gives tests the instance the last dialog created.
class FakeVideoEditFactory {
public:
    explicit FakeVideoEditFactory(fw::ControlFactory& factory = fw::ControlFactory::instance());
    ~FakeVideoEditFactory();

    // The fake most recently created and still alive, or null.
    FakeVideoEdit* last() const { return state_->last; }
    int created() const { return state_->created; }
    // Runs on every new fake before the dialog's initialisation uses it.
    void onCreate(std::function<void(FakeVideoEdit&)> setup) { state_->setup = std::move(setup); }

private:
    struct State {
        FakeVideoEdit* last = nullptr;
        int created = 0;
        std::function<void(FakeVideoEdit&)> setup;
    };
    fw::ControlFactory& factory_;
    std::shared_ptr<State> state_;
};

}  // namespace fake

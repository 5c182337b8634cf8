/*
 * Wraps each property and method of the video edit control as one automation call named by its
 * contract DISPID. Every member goes through invoke, which looks the control up through control()
 * on each call, so nothing is cached. Setters use put, a PropertyPut of one value. The rest
 * convert the returned Variant to their C++ type, and each argument's Variant constructor sets the
 * automation type the contract lists.
 */
#include "control/VideoEdit.h"

#include "control/VideoEditContract.h"

using fw::InvokeKind;
using fw::Variant;
namespace dispid = contract::dispid;

// Two failures are told apart: the bound widget is not a control site (no window), or the site
// holds no control, and then whyNot gives the reason.
fw::Control& CVideoEdit::control() {
    auto* site = dynamic_cast<fw::ControlSite*>(widget());
    if (!site) throw fw::AutomationError("The video edit control is not available: the page has no window.");
    if (!site->control()) throw fw::AutomationError("The video edit control is not available: " + site->whyNot() + ".");
    return *site->control();
}

// The control is fetched anew each time, so any call here may throw AutomationError before it
// reaches the control. The typed wrappers below convert the returned Variant.
Variant CVideoEdit::invoke(int id, InvokeKind kind, const fw::VariantList& args) {
    return control().invoke(id, kind, args);
}

void CVideoEdit::put(int id, Variant value) { invoke(id, InvokeKind::PropertyPut, {std::move(value)}); }

CTransitionCollection CVideoEdit::GetTransitions() {
    // A control that hands back nothing at all offers no transitions: the
    // result is an unconnected collection, which the picker shows as empty.
    Variant answer = invoke(dispid::Transitions, InvokeKind::PropertyGet);
    if (answer.isEmpty()) return CTransitionCollection();
    // Any non-empty answer is taken as a dispatch object, and from here the collection owns that
    // reference.
    return CTransitionCollection(answer.toDispatch());
}

// Sizes and bit depth go as VT_I2, format and sample rate as VT_I4, frame rate as VT_R4.
void CVideoEdit::SetOutputHeight(short pixels) { put(dispid::OutputHeight, Variant::i2(pixels)); }
void CVideoEdit::SetOutputWidth(short pixels) { put(dispid::OutputWidth, Variant::i2(pixels)); }
void CVideoEdit::SetOutputBitDepth(short bits) { put(dispid::OutputBitDepth, Variant::i2(bits)); }
// long is narrowed to int32_t because VT_I4 is 32 bits wide, whatever the platform's width of
// long.
void CVideoEdit::SetOutputFormat(long format) { put(dispid::OutputFormat, Variant::i4(static_cast<int32_t>(format))); }
void CVideoEdit::SetOutputFrameRate(float framesPerSecond) {
    put(dispid::OutputFrameRate, Variant::r4(framesPerSecond));
}
void CVideoEdit::SetKeepAspectRatio(bool keep) { put(dispid::KeepAspectRatio, Variant::boolean(keep)); }
void CVideoEdit::SetAudioOptionA(short value) { put(dispid::AudioOptionA, Variant::i2(value)); }
void CVideoEdit::SetAudioOptionB(short value) { put(dispid::AudioOptionB, Variant::i2(value)); }
void CVideoEdit::SetAudioOptionC(short value) { put(dispid::AudioOptionC, Variant::i2(value)); }
void CVideoEdit::SetAudioSampleRate(long hertz) {
    put(dispid::AudioSampleRate, Variant::i4(static_cast<int32_t>(hertz)));
}

std::string CVideoEdit::LastError() { return invoke(dispid::LastError, InvokeKind::PropertyGet).toBStr(); }

// A false result means the save failed, and LastError then holds the reason.
bool CVideoEdit::SaveToFile(const std::string& path) {
    return invoke(dispid::SaveToFile, InvokeKind::Method, {Variant::bstr(path)}).toBool();
}

double CVideoEdit::GetMediaDuration(const std::string& path) {
    return invoke(dispid::GetMediaDuration, InvokeKind::Method, {Variant::bstr(path)}).toR8();
}

bool CVideoEdit::StartPreview() { return invoke(dispid::StartPreview, InvokeKind::Method).toBool(); }

bool CVideoEdit::AddAudioClip(const std::string& path, double start, double end) {
    return invoke(dispid::AddAudioClip, InvokeKind::Method, {Variant::bstr(path), Variant::r8(start), Variant::r8(end)})
        .toBool();
}

// Arguments go in contract order: the path, the start and end seconds as VT_R8, then the resize
// mode as VT_I2.
bool CVideoEdit::AddVideoClip(const std::string& path, double start, double end, short resizeMode) {
    return invoke(dispid::AddVideoClip, InvokeKind::Method,
                  {Variant::bstr(path), Variant::r8(start), Variant::r8(end), Variant::i2(resizeMode)})
        .toBool();
}

bool CVideoEdit::AddTransition(short index, double start, double end) {
    return invoke(dispid::AddTransition, InvokeKind::Method, {Variant::i2(index), Variant::r8(start), Variant::r8(end)})
        .toBool();
}

short CVideoEdit::GetVideoHeight(const std::string& path) {
    return invoke(dispid::GetVideoHeight, InvokeKind::Method, {Variant::bstr(path)}).toI2();
}

short CVideoEdit::GetVideoWidth(const std::string& path) {
    return invoke(dispid::GetVideoWidth, InvokeKind::Method, {Variant::bstr(path)}).toI2();
}

double CVideoEdit::GetVideoFrameRate(const std::string& path) {
    return invoke(dispid::GetVideoFrameRate, InvokeKind::Method, {Variant::bstr(path)}).toR8();
}

// These playback and timeline commands take no arguments and discard whatever the control returns.
void CVideoEdit::ClearTimeline() { invoke(dispid::ClearTimeline, InvokeKind::Method); }
void CVideoEdit::StopPlayback() { invoke(dispid::StopPlayback, InvokeKind::Method); }
void CVideoEdit::PausePlayback() { invoke(dispid::PausePlayback, InvokeKind::Method); }
void CVideoEdit::ResumePlayback() { invoke(dispid::ResumePlayback, InvokeKind::Method); }
bool CVideoEdit::SeekPreview(double seconds) {
    return invoke(dispid::SeekPreview, InvokeKind::Method, {Variant::r8(seconds)}).toBool();
}

bool CVideoEdit::HasSound(const std::string& path) {
    return invoke(dispid::HasSound, InvokeKind::Method, {Variant::bstr(path)}).toBool();
}

bool CVideoEdit::ShowPicture(double seconds) {
    return invoke(dispid::ShowPicture, InvokeKind::Method, {Variant::r8(seconds)}).toBool();
}

bool CVideoEdit::HasPicture(const std::string& path) {
    return invoke(dispid::HasPicture, InvokeKind::Method, {Variant::bstr(path)}).toBool();
}

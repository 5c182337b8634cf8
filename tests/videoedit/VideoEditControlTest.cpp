// The video edit control in the offscreen platform, driven through its
// automation contract as the page drives it, with clips made by ffmpeg.
// Sound plays on SDL's dummy driver unless the environment names another
// driver (the suite's second run gives one that does not exist, so the
// preview runs on its silent clock).
#include "VideoEditControl.h"

#include "Fixtures.h"
#include "control/VideoEditContract.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using fw::InvokeKind;
using fw::Variant;
using fw::VariantList;
using fw::VarType;
namespace id = contract::dispid;
namespace ev = contract::event;
namespace fs = std::filesystem;

// Tests the video edit control through invoke() by dispatch id, in the same way the page calls it,
// using clips that ffmpeg makes through the fixtures helpers. Results are judged by the type of
// the returned Variant, the LastError text, the events caught by a RecordingSink advised with
// control id 1005, and the colours of pixels grabbed from the widget. init() gives each test a
// fresh, shown 200 x 150 control and cleanup() drops it. compose() writes the output properties,
// clears the timeline and adds the clips, and this must happen before StartPreview or SaveToFile.
// Pictures and events arrive through the event loop, so tests poll with QTRY_ macros or spin().
// The metatype declaration lets VariantList serve as a data-driven column.
Q_DECLARE_METATYPE(fw::VariantList)

namespace {

// One fireEvent call as it arrived: the event's dispatch id and its arguments.
struct Event {
    int dispid;
    VariantList args;
};

// Records every event; onEvent lets a test act inside the handler, as the
// page does (closing a modal dialog on OnComplete).
class RecordingSink : public fw::EventSink {
public:
    // Always accepts the event. It keeps the control id so a test can check that the id given to
    // advise comes back with each event.
    bool fireEvent(int controlId, int dispid, const VariantList& args) override {
        lastControlId = controlId;
        events.push_back({dispid, args});
        // The handler runs after the event is stored, so a handler that ends a dialog loop sees it
        // already counted.
        if (onEvent) onEvent(dispid, args);
        return true;
    }
    int count(int dispid) const {
        return int(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.dispid == dispid; }));
    }
    // Collects the first argument, read as a double, of each event with this id, in arrival order.
    // at(0) throws for an event that has no arguments.
    std::vector<double> firstArgs(int dispid) const {
        std::vector<double> values;
        for (const auto& e : events)
            if (e.dispid == dispid) values.push_back(e.args.at(0).toR8());
        return values;
    }
    std::vector<Event> events;
    int lastControlId = 0;
    // Empty unless a test sets it, and init() resets it with the rest of the sink.
    std::function<void(int, const VariantList&)> onEvent;
};

// True only for exactly "dummy". main() sets that value when the variable is unset, so false means
// the environment named another driver.
bool isSoundDriverDummy() { return qgetenv("SDL_AUDIODRIVER") == "dummy"; }

// A solid, bright clip with sound: easy to tell from black and from bars.
std::string redClip(double seconds) {
    // std::to_string gives the d= value, so 2.0 becomes "2.000000". The file name uses tenths: 2.0
    // gives red_20.mp4 and 4.0 gives red_40.mp4.
    const std::string d = std::to_string(seconds);
    return fixtures::make("red_" + std::to_string(int(seconds * 10)) + ".mp4",
                          "-f lavfi -i color=c=0xe02020:s=160x120:r=25:d=" + d + " -f lavfi -i sine=f=440:r=48000:d=" +
                              d + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

// One second of red, then one of blue, with sound throughout.
std::string redThenBlueClip() {
    // Two one-second colour sources are joined by concat into a two-second picture. The 2 s sine
    // is mapped as the sound, and -shortest ends the file with the shorter stream.
    return fixtures::make(
        "red_then_blue.mp4",
        "-f lavfi -i color=c=0xe02020:s=160x120:r=25:d=1 -f lavfi -i color=c=0x2020e0:s=160x120:r=25:d=1"
        " -f lavfi -i sine=f=440:r=48000:d=2 -filter_complex [0:v][1:v]concat=n=2:v=1[v]"
        " -map [v] -map 2:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

// Grabs the whole widget on every call; x and y are widget pixels.
QColor pixelAt(QWidget& widget, int x, int y) { return widget.grab().toImage().pixelColor(x, y); }
bool isBlack(const QColor& c) { return c.red() < 24 && c.green() < 24 && c.blue() < 24; }
// The thresholds leave room for colour drift after x264 and yuv420p. The clips' red 0xe02020 is
// (224, 32, 32): isRed accepts it, while isBlack and isBlue reject it.
bool isRed(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool isBlue(const QColor& c) { return c.blue() > 150 && c.green() < 90 && c.red() < 90; }

}  // namespace

class VideoEditControlTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so init() can build a new control for each test function.
    std::unique_ptr<videoedit::VideoEditControl> control;
    RecordingSink sink;

    // Calls a member as a Method; with no arguments given, the list is empty.
    Variant call(int dispid, VariantList args = {}) { return control->invoke(dispid, InvokeKind::Method, args); }
    void put(int dispid, Variant value) { control->invoke(dispid, InvokeKind::PropertyPut, {value}); }
    // Reads LastError as a PropertyGet and returns its string; an empty string means no reason is
    // held.
    std::string lastError() { return control->invoke(id::LastError, InvokeKind::PropertyGet, {}).toBStr(); }

    // The page's order: output properties, clear, clips, then the run.
    static void composeOn(fw::DispatchObject& target, const std::string& clip, double seconds, int width, int height) {
        // These local lambdas hide the member helpers, so the order also works on any
        // DispatchObject, such as the one the factory creates in the last test.
        const auto put = [&](int dispid, Variant v) { target.invoke(dispid, InvokeKind::PropertyPut, {v}); };
        const auto call = [&](int dispid, VariantList args) { return target.invoke(dispid, InvokeKind::Method, args); };
        put(id::OutputFormat, Variant::i4(8));
        // The int16_t casts make the I2 Variants the contract expects; values above 32767 would
        // wrap.
        put(id::OutputHeight, Variant::i2(int16_t(height)));
        put(id::OutputWidth, Variant::i2(int16_t(width)));
        put(id::OutputFrameRate, Variant::r4(25.0f));
        call(id::ClearTimeline, {});
        QVERIFY(call(id::AddVideoClip, {Variant::bstr(clip), Variant::r8(0), Variant::r8(seconds), Variant::i2(0)})
                    .toBool());
        QVERIFY(call(id::AddAudioClip, {Variant::bstr(clip), Variant::r8(0), Variant::r8(seconds)}).toBool());
    }
    void compose(const std::string& clip, double seconds, int width = 160, int height = 120) {
        composeOn(*control, clip, seconds, width, height);
    }

    // Lets the event loop run for ms milliseconds.
    static void spin(int ms) {
        // Waits in 10 ms slices until at least ms have passed, and processes events in each slice
        // so that timers and queued events run.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QTest::qWait(10);
    }

private slots:
    // Runs before each test function. The sink is replaced before advise, so no events or handler
    // carry over from the previous test. 1005 is the id that lastControlId is checked against.
    void init() {
        control = std::make_unique<videoedit::VideoEditControl>();
        control->resize(200, 150);
        control->show();
        sink = RecordingSink();
        control->advise(&sink, 1005);
    }
    // Drops the control after each test so the next init() builds a fresh one.
    void cleanup() { control.reset(); }

    // Each row names a member, how it is invoked, its arguments and the VarType of the answer.
    // Property puts and methods with no result answer Empty.
    void everyMemberAnswersWithItsType_data() {
        QTest::addColumn<int>("dispid");
        QTest::addColumn<int>("kind");
        QTest::addColumn<VariantList>("args");
        QTest::addColumn<int>("result");
        // A two-second clip, so the 0–1 ranges and the 0.5 s seek and picture lie inside it.
        const std::string clip = fixtures::videoWithSound(2.0);
        const auto m = int(InvokeKind::Method), put = int(InvokeKind::PropertyPut), get = int(InvokeKind::PropertyGet);
        const auto row = [](const char* name, int dispid, int kind, VariantList args, VarType result) {
            QTest::newRow(name) << dispid << kind << args << int(result);
        };
        row("OutputHeight", id::OutputHeight, put, {Variant::i2(120)}, VarType::Empty);
        row("OutputWidth", id::OutputWidth, put, {Variant::i2(160)}, VarType::Empty);
        row("OutputBitDepth", id::OutputBitDepth, put, {Variant::i2(24)}, VarType::Empty);
        row("OutputFormat", id::OutputFormat, put, {Variant::i4(10)}, VarType::Empty);
        row("OutputFrameRate", id::OutputFrameRate, put, {Variant::r4(25.0f)}, VarType::Empty);
        row("KeepAspectRatio", id::KeepAspectRatio, put, {Variant::boolean(false)}, VarType::Empty);
        row("AudioOptionA", id::AudioOptionA, put, {Variant::i2(1)}, VarType::Empty);
        row("AudioOptionB", id::AudioOptionB, put, {Variant::i2(1)}, VarType::Empty);
        row("AudioOptionC", id::AudioOptionC, put, {Variant::i2(1)}, VarType::Empty);
        row("AudioSampleRate", id::AudioSampleRate, put, {Variant::i4(44100)}, VarType::Empty);
        row("GetMediaDuration", id::GetMediaDuration, m, {Variant::bstr(clip)}, VarType::R8);
        row("GetVideoHeight", id::GetVideoHeight, m, {Variant::bstr(clip)}, VarType::I2);
        row("GetVideoWidth", id::GetVideoWidth, m, {Variant::bstr(clip)}, VarType::I2);
        row("GetVideoFrameRate", id::GetVideoFrameRate, m, {Variant::bstr(clip)}, VarType::R8);
        // Resize mode 2 is accepted here, while the refusal rows below show that mode 4 is
        // refused.
        row("AddVideoClip", id::AddVideoClip, m, {Variant::bstr(clip), Variant::r8(0), Variant::r8(1), Variant::i2(2)},
            VarType::Bool);
        row("AddAudioClip", id::AddAudioClip, m, {Variant::bstr(clip), Variant::r8(0), Variant::r8(1)}, VarType::Bool);
        row("AddTransition", id::AddTransition, m, {Variant::i2(0), Variant::r8(0), Variant::r8(1)}, VarType::Bool);
        row("ClearTimeline", id::ClearTimeline, m, {}, VarType::Empty);
        row("StopPlayback", id::StopPlayback, m, {}, VarType::Empty);
        row("PausePlayback", id::PausePlayback, m, {}, VarType::Empty);
        row("ResumePlayback", id::ResumePlayback, m, {}, VarType::Empty);
        row("LastError", id::LastError, get, {}, VarType::BStr);
        row("SeekPreview", id::SeekPreview, m, {Variant::r8(0.5)}, VarType::Bool);
        row("ShowPicture", id::ShowPicture, m, {Variant::r8(0.5)}, VarType::Bool);
        row("Transitions", id::Transitions, get, {}, VarType::Dispatch);
    }
    // Compares type names rather than enum values, so a failure prints readable names.
    void everyMemberAnswersWithItsType() {
        QFETCH(int, dispid);
        QFETCH(int, kind);
        QFETCH(VariantList, args);
        QFETCH(int, result);
        const Variant answer = control->invoke(dispid, InvokeKind(kind), args);
        QCOMPARE(fw::varTypeName(answer.type()), fw::varTypeName(VarType(result)));
    }

    void probesAndCollectionGiveTheFacts() {
        const std::string clip = fixtures::videoWithSound(2.0, 160, 120, "25");
        // Allows 0.1 s of slack, because the duration the container reports may differ slightly
        // from the 2 s requested.
        QVERIFY(qAbs(call(id::GetMediaDuration, {Variant::bstr(clip)}).toR8() - 2.0) < 0.1);
        QCOMPARE(call(id::GetVideoWidth, {Variant::bstr(clip)}).toI2(), int16_t(160));
        QCOMPARE(call(id::GetVideoHeight, {Variant::bstr(clip)}).toI2(), int16_t(120));
        QVERIFY(qAbs(call(id::GetVideoFrameRate, {Variant::bstr(clip)}).toR8() - 25.0) < 0.01);
        // A still picture answers a duration of 0 rather than an error.
        QCOMPARE(call(id::GetMediaDuration, {Variant::bstr(fixtures::stillJpeg())}).toR8(), 0.0);

        // Each get is a fresh collection; names come in the engine's order.
        const auto first = control->invoke(id::Transitions, InvokeKind::PropertyGet, {}).toDispatch();
        const auto second = control->invoke(id::Transitions, InvokeKind::PropertyGet, {}).toDispatch();
        // Different pointers show that each get builds a new collection object.
        QVERIFY(first && second && first != second);
        const int count = first->invoke(id::CollectionCount, InvokeKind::PropertyGet, {}).toI2();
        // The engine offers more than one transition, and item 0 has a non-empty name.
        QVERIFY(count > 1);
        const std::string name = second->invoke(id::CollectionItem, InvokeKind::Method, {Variant::i2(0)}).toBStr();
        QVERIFY(!name.empty());
    }

    // says is the text the error message must contain: the argument's 1-based position, the
    // member's name, the file's name, or a fixed sentence.
    void failedCallsAreAutomationErrors_data() {
        QTest::addColumn<int>("dispid");
        QTest::addColumn<int>("kind");
        QTest::addColumn<VariantList>("args");
        QTest::addColumn<QString>("says");
        const auto m = int(InvokeKind::Method), put = int(InvokeKind::PropertyPut), get = int(InvokeKind::PropertyGet);
        const std::string clip = fixtures::videoWithSound(2.0);
        const std::string junk = fixtures::notMedia();
        const std::string missing = fixtures::tempDir() + "/missing.mp4";
        // 99 is not a member of the contract, so the message names the number itself.
        QTest::newRow("unknown DISPID") << 99 << m << VariantList{} << "DISPID 99";
        // An I4 where the fourth argument must be an I2 is an error, not a conversion.
        QTest::newRow("wrong argument type")
            << id::AddVideoClip << m << VariantList{Variant::bstr(clip), Variant::r8(0), Variant::r8(1), Variant::i4(0)}
            << "argument 4";
        // The string "0" is not turned into a number.
        QTest::newRow("string for a number")
            << id::AddAudioClip << m << VariantList{Variant::bstr(clip), Variant::bstr("0"), Variant::r8(1)}
            << "argument 2";
        QTest::newRow("missing argument") << id::GetVideoWidth << m << VariantList{} << "GetVideoWidth";
        QTest::newRow("extra argument") << id::StartPreview << m << VariantList{Variant::i2(1)} << "StartPreview";
        QTest::newRow("put of a method") << id::SaveToFile << put << VariantList{Variant::bstr("x.avi")}
                                         << "SaveToFile";
        QTest::newRow("put of read-only LastError")
            << id::LastError << put << VariantList{Variant::bstr("")} << "LastError";
        // OutputWidth can only be written, so reading it is an error that names it.
        QTest::newRow("get of a put-only property") << id::OutputWidth << get << VariantList{} << "OutputWidth";
        QTest::newRow("width of a file that is not media")
            << id::GetVideoWidth << m << VariantList{Variant::bstr(junk)} << "not_media.mp4";
        QTest::newRow("duration of a missing file")
            << id::GetMediaDuration << m << VariantList{Variant::bstr(missing)} << "missing.mp4";
        QTest::newRow("rate of no file") << id::GetVideoFrameRate << m << VariantList{Variant::bstr("")}
                                         << "No file was given";
    }
    void failedCallsAreAutomationErrors() {
        QFETCH(int, dispid);
        QFETCH(int, kind);
        QFETCH(VariantList, args);
        QFETCH(QString, says);
        // QFAIL is reached only if invoke returns normally. Otherwise the catch checks the message
        // and prints it when the check fails.
        try {
            control->invoke(dispid, InvokeKind(kind), args);
            QFAIL("the call did not fail");
        } catch (const fw::AutomationError& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(says), e.what());
        }
    }

    // explained is false for empty paths: an empty path is refused without a reason, as the page's
    // merge relies on.
    void refusedAddsAnswerFalse_data() {
        QTest::addColumn<int>("dispid");
        QTest::addColumn<VariantList>("args");
        QTest::addColumn<bool>("explained");  // LastError gets a reason
        const std::string clip = fixtures::videoWithSound(2.0);
        const std::string missing = fixtures::tempDir() + "/missing.mp4";
        const auto video = [](std::string path, double start, double end, int mode = 0) {
            return VariantList{Variant::bstr(path), Variant::r8(start), Variant::r8(end), Variant::i2(int16_t(mode))};
        };
        QTest::newRow("video, empty path") << id::AddVideoClip << video("", 0, 1) << false;
        QTest::newRow("audio, empty path")
            << id::AddAudioClip << VariantList{Variant::bstr(""), Variant::r8(0), Variant::r8(1)} << false;
        // An end of 0.5 before a start of 1 is refused with a reason.
        QTest::newRow("video, end before start") << id::AddVideoClip << video(clip, 1, 0.5) << true;
        QTest::newRow("video, negative start") << id::AddVideoClip << video(clip, -1, 1) << true;
        QTest::newRow("video, missing file") << id::AddVideoClip << video(missing, 0, 1) << true;
        QTest::newRow("video, unknown resize mode") << id::AddVideoClip << video(clip, 0, 1, 4) << true;
        QTest::newRow("audio, file not media")
            << id::AddAudioClip << VariantList{Variant::bstr(fixtures::notMedia()), Variant::r8(0), Variant::r8(1)}
            << true;
        QTest::newRow("audio, file without sound")
            << id::AddAudioClip << VariantList{Variant::bstr(fixtures::stillPng()), Variant::r8(0), Variant::r8(1)}
            << true;
        // A window from 1 to 1 has no length, so the transition is refused.
        QTest::newRow("transition, empty window")
            << id::AddTransition << VariantList{Variant::i2(0), Variant::r8(1), Variant::r8(1)} << true;
    }
    void refusedAddsAnswerFalse() {
        QFETCH(int, dispid);
        QFETCH(VariantList, args);
        QFETCH(bool, explained);
        // LastError starts empty on each fresh control, so any reason seen after this comes from
        // the call below.
        QVERIFY(lastError().empty());
        QCOMPARE(call(dispid, args).toBool(), false);
        QCOMPARE(!lastError().empty(), explained);
        // An empty slot that follows never reports the older reason as its own.
        QCOMPARE(call(id::AddAudioClip, {Variant::bstr(""), Variant::r8(0), Variant::r8(1)}).toBool(), false);
        QVERIFY2(lastError().empty(), lastError().c_str());
        // Nor does an Add of any kind that is taken after a refusal.
        const std::string clip = fixtures::videoWithSound(2.0);
        // One Add of each kind that is accepted, so each kind is shown to clear the reason the
        // refusal left.
        const std::vector<std::pair<const char*, std::pair<int, VariantList>>> taken = {
            {"sound", {id::AddAudioClip, {Variant::bstr(clip), Variant::r8(0), Variant::r8(1)}}},
            {"picture", {id::AddVideoClip, {Variant::bstr(clip), Variant::r8(0), Variant::r8(1), Variant::i2(0)}}},
            {"transition", {id::AddTransition, {Variant::i2(0), Variant::r8(0), Variant::r8(0.5)}}},
        };
        // Each round repeats the refusal first, so every accepted Add directly follows a fresh
        // reason.
        for (const auto& [kind, add] : taken) {
            QCOMPARE(call(dispid, args).toBool(), false);
            QVERIFY2(call(add.first, add.second).toBool(), kind);
            QVERIFY2(lastError().empty(), (std::string(kind) + " taken, yet LastError says: " + lastError()).c_str());
        }
    }

    // Sound on the dummy driver (or silent in the second run), picture in
    // the window, positions rising about ten times a second, one OnComplete
    // at the end, then its last picture stays.
    void previewShowsPictureAndPositionsUntilOneOnComplete() {
        // The window is 200 x 150, so (100, 75) is its centre.
        compose(redClip(2.0), 2.0);
        // Before any run the window is black.
        QVERIFY(isBlack(pixelAt(*control, 100, 75)));
        QElapsedTimer wall;
        wall.start();
        QVERIFY(call(id::StartPreview).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(isRed(pixelAt(*control, 100, 75)), 5000);

        if (isSoundDriverDummy()) {
            const videoedit::AudioClock* clock = control->soundClock();
            QVERIFY(clock);
            QTRY_VERIFY_WITH_TIMEOUT(clock->totalFrames() > 4800, 5000);  // 0.1 s of the composition pulled
        } else {
            QVERIFY(!control->soundClock());
        }

        // Waits up to 15 s for a 2 s movie, which leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(sink.count(ev::OnComplete), 1, 15000);
        QCOMPARE(sink.lastControlId, 1005);
        const auto positions = sink.firstArgs(ev::OnPositionChanged);
        // The rate is taken over the whole wall time, from before StartPreview to after
        // OnComplete. For example, 20 positions in 2.5 s is 8 per second, which lies inside the
        // accepted 4 to 25.
        const double perSecond = positions.size() / (wall.elapsed() / 1000.0);
        QVERIFY2(positions.size() >= 10 && perSecond > 4 && perSecond < 25, qPrintable(QString::number(perSecond)));
        QVERIFY(std::is_sorted(positions.begin(), positions.end()));
        // The last position lies between 1.5 and 2.1 for a two-second movie.
        QVERIFY(positions.back() > 1.5 && positions.back() <= 2.1);
        QCOMPARE(sink.events.back().dispid, ev::OnComplete);  // nothing after the end
        QVERIFY(!control->previewRunning());
        QVERIFY(lastError().empty());
        // A second count after 300 ms more shows that no second OnComplete arrives late.
        spin(300);
        QCOMPARE(sink.count(ev::OnComplete), 1);
        QVERIFY(isRed(pixelAt(*control, 100, 75)));  // the movie's last picture stays
    }

    // The picture in the window is the one of the time the clock (the sound
    // on the dummy driver) reports: red before one second, blue after.
    void pictureFollowsTheClock() {
        compose(redThenBlueClip(), 2.0);
        QVERIFY(call(id::StartPreview).toBool());
        // Polls every 5 ms, for at most 10 s, until the last position reaches seconds. It returns
        // the last position seen, which may be below the target if time ran out.
        const auto waitForPosition = [&](double seconds) {
            QElapsedTimer guard;
            guard.start();
            while (guard.elapsed() < 10000 && (sink.firstArgs(ev::OnPositionChanged).empty() ||
                                               sink.firstArgs(ev::OnPositionChanged).back() < seconds))
                QTest::qWait(5);
            return sink.firstArgs(ev::OnPositionChanged).back();
        };
        // A test process starved by a loaded machine may see a position
        // too close to the cut; then that look proves nothing and is left out.
        const double early = waitForPosition(0.3);
        // Red is checked only while the position is below 0.85, which keeps 0.15 s away from the
        // cut at 1 s; blue below 1.85 keeps the same margin from the end at 2 s.
        if (early < 0.85) QVERIFY2(isRed(pixelAt(*control, 100, 75)), qPrintable(QString::number(early)));
        const double late = waitForPosition(1.3);
        if (late < 1.85) QVERIFY2(isBlue(pixelAt(*control, 100, 75)), qPrintable(QString::number(late)));
        // At least one of the two looks must have been checked, or the test would pass without
        // proving anything.
        QVERIFY(early < 0.85 || late < 1.85);
        call(id::StopPlayback);
    }

    // SeekPreview by its own number (61, written out so a changed header
    // fails here): a paused preview shows the picture of the new time at
    // once and stays paused; refusals answer FALSE with the reason.
    void seekMovesThePausedPreviewByItsNumber() {
        constexpr int kSeekPreview = 61;
        const auto seek = [&](double seconds) {
            return control->invoke(kSeekPreview, InvokeKind::Method, {Variant::r8(seconds)}).toBool();
        };
        // With no preview, the seek is refused with this exact text.
        QVERIFY(!seek(0.5));
        QCOMPARE(QString::fromStdString(lastError()), QString("No preview is playing"));

        compose(redThenBlueClip(), 2.0);
        QVERIFY(call(id::StartPreview).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(isRed(pixelAt(*control, 100, 75)), 5000);
        call(id::PausePlayback);
        // Gives the pause time to take hold before seeking.
        spin(150);
        QVERIFY(seek(1.5));
        QVERIFY(lastError().empty());
        QTRY_VERIFY_WITH_TIMEOUT(isBlue(pixelAt(*control, 100, 75)), 5000);
        // The position event after the seek reports exactly the asked time, 1.5.
        QTRY_COMPARE_WITH_TIMEOUT(sink.firstArgs(ev::OnPositionChanged).back(), 1.5, 5000);
        // The count is kept so that the same count 400 ms later shows that no new positions came.
        const size_t positions = sink.firstArgs(ev::OnPositionChanged).size();
        spin(400);
        QCOMPARE(sink.firstArgs(ev::OnPositionChanged).size(), positions);  // still paused

        QVERIFY(seek(0.2));  // backwards
        QTRY_VERIFY_WITH_TIMEOUT(isRed(pixelAt(*control, 100, 75)), 5000);
        // -0.5 and 2.5 both lie outside the two-second movie.
        for (double outside : {-0.5, 2.5}) {
            QVERIFY(!seek(outside));
            QVERIFY2(QString::fromStdString(lastError()).contains("outside the movie"), lastError().c_str());
        }
        // The refused seeks leave the preview running.
        QVERIFY(control->previewRunning());
        call(id::ResumePlayback);
        QTRY_VERIFY_WITH_TIMEOUT(sink.firstArgs(ev::OnPositionChanged).back() > 0.5, 5000);
        call(id::StopPlayback);
        // Once stopped, seeking is refused again.
        QVERIFY(!seek(0.5));
    }

    // While nothing plays the window shows a poster: the picture ShowPicture
    // asks for, or the one where the preview stopped; black without a video clip.
    void posterShowsTheAskedPictureAndWhereThePreviewStopped() {
        compose(redThenBlueClip(), 2.0);
        // 1.5 s lies in the blue second, and 0.0 below lies in the red first second.
        QVERIFY(call(id::ShowPicture, {Variant::r8(1.5)}).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(isBlue(pixelAt(*control, 100, 75)), 5000);
        QVERIFY(call(id::ShowPicture, {Variant::r8(0.0)}).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(isRed(pixelAt(*control, 100, 75)), 5000);
        QVERIFY(sink.events.empty());  // a poster is no run: no position, no completion

        QVERIFY(call(id::StartPreview).toBool());
        // While a preview runs, ShowPicture is refused with this exact reason.
        QVERIFY(!call(id::ShowPicture, {Variant::r8(0.0)}).toBool());
        QCOMPARE(QString::fromStdString(lastError()), QString("A preview or a save is running"));
        QTRY_VERIFY_WITH_TIMEOUT(isRed(pixelAt(*control, 100, 75)), 5000);
        call(id::PausePlayback);
        // This time the seek goes by its contract name; the result matches the numbered seek
        // above.
        QVERIFY(call(id::SeekPreview, {Variant::r8(1.2)}).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(isBlue(pixelAt(*control, 100, 75)), 5000);
        call(id::StopPlayback);
        spin(300);
        QVERIFY(!control->previewRunning());
        QVERIFY2(isBlue(pixelAt(*control, 100, 75)), "STOP keeps the picture where the preview stopped");

        call(id::ClearTimeline);
        // After the timeline is cleared no video clip is left, so ShowPicture is refused with a
        // reason and the window turns black.
        QVERIFY(!call(id::ShowPicture, {Variant::r8(0.0)}).toBool());
        QVERIFY(!lastError().empty());
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(pixelAt(*control, 100, 75)), 3000);
    }

    // Without a sound device the first preview says so over its picture,
    // once; with a device (SDL's dummy) nothing is said.
    void silentPreviewSaysSoOnceInItsWindow() {
        // A four-second clip keeps the preview running through the checks. The red is read at y =
        // 120, away from the top rows where the notice is written.
        compose(redClip(4.0), 4.0);
        QVERIFY(call(id::StartPreview).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(isRed(pixelAt(*control, 100, 120)), 5000);
        // A null sound clock means the preview runs on its silent clock.
        const bool silent = control->soundClock() == nullptr;
        QCOMPARE(silent, !isSoundDriverDummy());
        if (!silent) {
            QVERIFY(control->notice().isEmpty());
            return;
        }
        QVERIFY2(control->notice().contains("No sound device"), qPrintable(control->notice()));
        // Written over the picture: light pixels in the top rows.
        const QImage shot = control->grab().toImage();
        int light = 0;
        // Counts pixels with gray above 200 in the top 40 rows. The red background has qGray
        // (224·11 + 32·16 + 32·5)/32 = 98, so only the written text counts.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < shot.width(); ++x) light += qGray(shot.pixel(x, y)) > 200;
        QVERIFY(light > 20);
        call(id::StopPlayback);
        // A second PLAY on the same control must not repeat the notice.
        QVERIFY(call(id::StartPreview).toBool());
        QVERIFY2(control->notice().isEmpty(), "said once, not at every PLAY");
        call(id::StopPlayback);
    }

    void pauseHoldsResumeContinuesStopIsSilent() {
        compose(redClip(4.0), 4.0);
        QVERIFY(call(id::StartPreview).toBool());
        // Waits until the run is past 0.3 s, so there is a real position to hold.
        QTRY_VERIFY_WITH_TIMEOUT(
            !sink.firstArgs(ev::OnPositionChanged).empty() && sink.firstArgs(ev::OnPositionChanged).back() > 0.3, 5000);
        call(id::PausePlayback);
        spin(150);  // positions already queued may still arrive
        const double held = sink.firstArgs(ev::OnPositionChanged).back();
        // 0 stands in when the preview is silent and there is no clock to read.
        const double clockHeld = control->soundClock() ? control->soundClock()->totalFrames() : 0;
        spin(600);
        // A position read just before the pause may still come late; a
        // clock that runs on would be 0.6 s further.
        QVERIFY(sink.firstArgs(ev::OnPositionChanged).back() < held + 0.1);
        // Exactly equal frame counts show that no sound was pulled while paused.
        if (control->soundClock()) QCOMPARE(double(control->soundClock()->totalFrames()), clockHeld);
        QVERIFY(isRed(pixelAt(*control, 100, 75)));  // the picture holds too

        call(id::ResumePlayback);
        // After resuming, the position must pass the held one by 0.3 s.
        QTRY_VERIFY_WITH_TIMEOUT(sink.firstArgs(ev::OnPositionChanged).back() > held + 0.3, 5000);
        if (control->soundClock()) QVERIFY(control->soundClock()->totalFrames() > clockHeld);

        // Keep the event loop away while the run queues positions, so that
        // some are waiting when it stops: none of them may arrive.
        QThread::msleep(350);
        call(id::StopPlayback);
        // Any event that arrives after this count came from the stopped run.
        const size_t eventsAtStop = sink.events.size();
        spin(500);
        QCOMPARE(sink.events.size(), eventsAtStop);
        QCOMPARE(sink.count(ev::OnComplete), 0);
        QVERIFY(!control->previewRunning());
        QVERIFY(isRed(pixelAt(*control, 100, 75)));  // the picture where it stopped stays
        call(id::StopPlayback);                      // harmless when idle
        // Resume on an idle control starts nothing.
        call(id::ResumePlayback);
        QVERIFY(!control->previewRunning());
    }

    void keepAspectRatioLetterboxesOrStretches_data() {
        QTest::addColumn<bool>("keep");
        QTest::newRow("TRUE letterboxes") << true;
        QTest::newRow("FALSE stretches") << false;
    }
    void keepAspectRatioLetterboxesOrStretches() {
        QFETCH(bool, keep);
        control->resize(200, 200);
        compose(redClip(4.0), 4.0, 160, 60);  // a wide picture in a square window
        put(id::KeepAspectRatio, Variant::boolean(keep));
        QVERIFY(call(id::StartPreview).toBool());
        // The centre (100, 100) is red in both modes.
        QTRY_VERIFY_WITH_TIMEOUT(isRed(pixelAt(*control, 100, 100)), 5000);
        // 160 x 60 fitted into 200 x 200 is 200 x 75: black bands above and below.
        const QColor top = pixelAt(*control, 100, 20);
        QVERIFY2(keep ? isBlack(top) : isRed(top), qPrintable(top.name()));
        // With the picture fitted, it fills y 62 to 137, so y = 190 is black when the ratio is
        // kept and red when the picture is stretched.
        QVERIFY(isRed(pixelAt(*control, 100, 190)) != keep);
        // A change while playing applies at once.
        put(id::KeepAspectRatio, Variant::boolean(!keep));
        // The expectation flips with the property: black at the top only when the ratio is now
        // kept.
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(pixelAt(*control, 100, 20)) == !keep, 3000);
        call(id::StopPlayback);
    }

    void compositionThatCannotPlaySaysWhyAndCompletes() {
        call(id::ClearTimeline);
        put(id::OutputWidth, Variant::i2(160));
        put(id::OutputHeight, Variant::i2(120));
        // With an empty timeline StartPreview answers FALSE, but OnComplete still fires, so a page
        // that waits on it is released.
        QCOMPARE(call(id::StartPreview).toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(sink.count(ev::OnComplete), 1, 5000);
        QVERIFY(!lastError().empty());
        // The reason is written in the window: some light pixels on black.
        const QImage shot = control->grab().toImage();
        int light = 0;
        // Skips a 4-pixel border and counts pixels with gray above 128 as written text.
        for (int y = 4; y < shot.height() - 4; ++y)
            for (int x = 4; x < shot.width() - 4; ++x) light += qGray(shot.pixel(x, y)) > 128;
        QVERIFY(light > 20);
        spin(200);
        // After 200 ms more there is still only one OnComplete.
        QCOMPARE(sink.count(ev::OnComplete), 1);
    }

    // The page's merge adds an empty sound path for a still without sound:
    // the Add answers FALSE without a reason and keeps the slot, so the
    // second sound starts with the second picture, not under the still.
    void emptySoundPathKeepsTheSecondSoundUnderItsPicture() {
        const std::string clip = fixtures::videoWithSound(2.0);
        put(id::OutputFormat, Variant::i4(8));
        put(id::OutputHeight, Variant::i2(120));
        put(id::OutputWidth, Variant::i2(160));
        put(id::OutputFrameRate, Variant::r4(25.0f));
        call(id::ClearTimeline);
        // A one-second still, then the two-second clip: the timeline's pictures run 0–1 and 1–3.
        QVERIFY(call(id::AddVideoClip,
                     {Variant::bstr(fixtures::stillPng()), Variant::r8(0), Variant::r8(1), Variant::i2(0)})
                    .toBool());
        QVERIFY(call(id::AddVideoClip, {Variant::bstr(clip), Variant::r8(0), Variant::r8(2), Variant::i2(0)}).toBool());
        // The empty path is refused without a reason and keeps the first sound slot, so the next
        // sound pairs with the second picture.
        QCOMPARE(call(id::AddAudioClip, {Variant::bstr(""), Variant::r8(0), Variant::r8(1)}).toBool(), false);
        QCOMPARE(lastError(), std::string());
        QVERIFY(call(id::AddAudioClip, {Variant::bstr(clip), Variant::r8(0), Variant::r8(2)}).toBool());
        const std::string out = fixtures::tempDir() + "/paired.mov";
        // SaveToFile answers TRUE when it starts; completion comes later as OnComplete.
        QVERIFY(call(id::SaveToFile, {Variant::bstr(out)}).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(sink.count(ev::OnComplete), 1, 30000);
        QVERIFY2(lastError().empty(), lastError().c_str());

        std::string raw;
        // Decodes the saved sound to mono 8000 Hz 32-bit floats on stdout, collected into raw.
        fixtures::run("ffmpeg -nostdin -v error -i " + fixtures::shellQuote(out) + " -vn -ac 1 -ar 8000 -f f32le -",
                      &raw);
        // One sample per four bytes; trailing bytes that do not fill a sample are ignored.
        std::vector<float> sound(raw.size() / sizeof(float));
        std::memcpy(sound.data(), raw.data(), sound.size() * sizeof(float));
        // Root mean square over seconds from to to. At 8000 samples a second, 0.1–0.9 is samples
        // 800 to 7200. An empty range gives -1.
        const auto loudness = [&](double from, double to) {
            double sum = 0;
            const size_t a = size_t(from * 8000), b = std::min(sound.size(), size_t(to * 8000));
            for (size_t i = a; i < b; ++i) sum += double(sound[i]) * sound[i];
            return b > a ? std::sqrt(sum / double(b - a)) : -1.0;
        };
        // 0.1 to 0.9 stays inside the still's second, away from its edges.
        QVERIFY2(loudness(0.1, 0.9) < 0.005, "the still is silent");
        QVERIFY2(loudness(1.1, 2.9) > 0.05, "the second sound plays under the second picture");
    }

    // A save started over a running preview ends the preview silently,
    // reports rising progress out of 100 and one OnComplete inside a modal
    // dialog's loop, and leaves the movie.
    void saveReportsProgressAndLeavesTheMovie() {
        const std::string clip = fixtures::videoWithSound(2.0);
        compose(clip, 2.0);
        QVERIFY(call(id::StartPreview).toBool());
        const std::string out = fixtures::tempDir() + "/saved.mp4";

        // The dialog's exec() runs a modal loop, so the save's events must be delivered inside it,
        // as they are for the page.
        QDialog progress;
        // Ends the modal loop from inside the event handler.
        sink.onEvent = [&](int dispid, const VariantList&) {
            if (dispid == ev::OnComplete) progress.done(QDialog::Accepted);
        };
        QVERIFY(call(id::SaveToFile, {Variant::bstr(out)}).toBool());
        // After 30 s the dialog is rejected, so exec() returns and the comparison fails instead of
        // hanging.
        QTimer::singleShot(30000, &progress, &QDialog::reject);  // a guard, not a speed check
        QCOMPARE(progress.exec(), int(QDialog::Accepted));

        QCOMPARE(sink.count(ev::OnComplete), 1);
        std::vector<double> done;
        for (const auto& e : sink.events)
            if (e.dispid == ev::OnProgress) {
                done.push_back(e.args.at(0).toR8());
                // The second argument is the total, which is always 100.
                QCOMPARE(e.args.at(1).toR8(), 100.0);
            }
        QVERIFY(!done.empty());
        QVERIFY(std::is_sorted(done.begin(), done.end()));
        QVERIFY(done.back() <= 100.0);
        QVERIFY2(lastError().empty(), lastError().c_str());

        // The probe answers a map with keys such as "stream.0.codec_type".
        auto facts = fixtures::probe(out);
        QCOMPARE(QString::fromStdString(facts["stream.0.codec_type"]), QString("video"));
        QCOMPARE(QString::fromStdString(facts["stream.0.width"]), QString("160"));
        QCOMPARE(QString::fromStdString(facts["stream.1.codec_type"]), QString("audio"));
        QVERIFY(qAbs(std::stod(facts["format.duration"]) - 2.0) < 0.2);
        // The clip already is what the movie needs: the save copies its
        // pictures, so every picture packet of the movie is one of the clip's.
        const auto packetHashes = [](const std::string& path) {
            std::string text;
            fixtures::run(
                "ffprobe -v error -select_streams v -show_packets -show_data_hash md5 "
                "-show_entries packet=data_hash -of csv=p=0 " +
                    fixtures::shellQuote(path),
                &text);
            return QString::fromStdString(text).split('\n', Qt::SkipEmptyParts);
        };
        const QStringList own = packetHashes(clip), saved = packetHashes(out);
        QVERIFY(!saved.isEmpty());
        for (const QString& h : saved) QVERIFY2(own.contains(h), "a picture of the movie is not the clip's own");
        spin(200);
        QCOMPARE(sink.count(ev::OnComplete), 1);
    }

    // The page shows a clip's rate with two decimals; the movie keeps the
    // clip's own rate, and so its pictures are copied.
    void saveKeepsTheClipsOwnRateThatTheRateBoxShows_data() {
        // rate is the clip's exact fraction as ffmpeg writes it, and shown is the two-decimal
        // value the page writes as OutputFrameRate.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<float>("shown");
        QTest::newRow("24000/1001 shown as 23.98") << QString("24000/1001") << 23.98f;
        QTest::newRow("45000/1499 shown as 30.02") << QString("45000/1499") << 30.02f;
    }
    void saveKeepsTheClipsOwnRateThatTheRateBoxShows() {
        QFETCH(QString, rate);
        QFETCH(float, shown);
        // The name comes from the fraction's numerator, such as own_rate_24000.mp4.
        const std::string name = "own_rate_" + rate.section('/', 0, 0).toStdString() + ".mp4";
        const std::string clip = fixtures::make(name, "-f lavfi -i testsrc2=s=160x120:r=" + rate.toStdString() +
                                                          ":d=1 -c:v libx264 -preset veryfast -g 12 -pix_fmt yuv420p");
        put(id::OutputFormat, Variant::i4(8));
        put(id::OutputHeight, Variant::i2(120));
        put(id::OutputWidth, Variant::i2(160));
        // Only the rounded rate is written, yet the saved stream must carry the clip's exact
        // fraction.
        put(id::OutputFrameRate, Variant::r4(shown));
        QVERIFY(call(id::AddVideoClip, {Variant::bstr(clip), Variant::r8(0), Variant::r8(1), Variant::i2(0)}).toBool());
        const std::string out = fixtures::tempDir() + "/" + name + "-out.mp4";
        QDialog wait;
        sink.onEvent = [&](int dispid, const VariantList&) {
            if (dispid == ev::OnComplete) wait.done(QDialog::Accepted);
        };
        QVERIFY(call(id::SaveToFile, {Variant::bstr(out)}).toBool());
        QTimer::singleShot(30000, &wait, &QDialog::reject);  // a guard, not a speed check
        QCOMPARE(wait.exec(), int(QDialog::Accepted));
        QVERIFY2(lastError().empty(), lastError().c_str());
        QCOMPARE(QString::fromStdString(fixtures::probe(out)["stream.0.r_frame_rate"]), rate);
    }

    void stoppedSaveLeavesNoFileAndKeepsTheOldOne() {
        // A larger and longer clip than the other tests use, saved twice and stopped each time.
        const std::string clip = fixtures::videoWithSound(4.0, 320, 240);
        compose(clip, 4.0, 320, 240);
        const fs::path folder = fs::path(fixtures::tempDir()) / "stopped";
        fs::create_directories(folder);
        const fs::path fresh = folder / "fresh.avi";
        const fs::path existing = folder / "existing.avi";
        { std::ofstream(existing) << "an earlier file"; }

        // Each save is stopped right after it starts, and the stop must leave a reason in
        // LastError.
        for (const fs::path& target : {fresh, existing}) {
            QVERIFY(call(id::SaveToFile, {Variant::bstr(target.string())}).toBool());
            call(id::StopPlayback);
            QVERIFY(!lastError().empty());
        }
        spin(400);
        // A stopped save sends no progress and no OnComplete.
        QVERIFY(sink.events.empty());
        QVERIFY(!fs::exists(fresh));
        std::string kept;
        std::getline(std::ifstream(existing), kept);
        QCOMPARE(QString::fromStdString(kept), QString("an earlier file"));
        // Only existing.avi is left in the folder.
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }

    void saveThatCannotStartAnswersFalse() {
        compose(fixtures::videoWithSound(2.0), 2.0);
        // The parent folders do not exist, so the save cannot start.
        const std::string nowhere = fixtures::tempDir() + "/no/such/folder/out.avi";
        QCOMPARE(call(id::SaveToFile, {Variant::bstr(nowhere)}).toBool(), false);
        QVERIFY(!lastError().empty());
        // An empty path is refused with a reason as well.
        QCOMPARE(call(id::SaveToFile, {Variant::bstr("")}).toBool(), false);
        QVERIFY(!lastError().empty());
        spin(200);
        QVERIFY(sink.events.empty());
    }

    void factoryCreatesTheControlFromItsInitialState() {
        fw::ControlFactory factory;
        videoedit::registerVideoEditControl(factory);
        // Registration makes the class id known to the factory.
        QVERIFY(factory.isRegistered(contract::kVideoEditClassId));
        videoedit::InitialState state;
        state.keepAspectRatio = false;
        QWidget page;
        // The encoded state bytes go to create(), and the control's widget is parented to page.
        auto created = factory.create(contract::kVideoEditClassId, &page, videoedit::encodeInitialState(state));
        QVERIFY(created);
        QCOMPARE(created->widget()->parentWidget(), &page);
        // A damaged state still gives a working control.
        QVERIFY(factory.create(contract::kVideoEditClassId, &page, QByteArray(3, '\x7f')));

        // The state's KeepAspectRatio FALSE holds until the property is written:
        // a wide picture fills a square window.
        QWidget* window = created->widget();
        // The created control's widget is resized directly to a square.
        window->resize(200, 200);
        page.show();
        // Uses the created object, not the member control, so the factory's control is composed in
        // the page's order.
        composeOn(*created, redClip(4.0), 4.0, 160, 60);
        QVERIFY(created->invoke(id::StartPreview, InvokeKind::Method, {}).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(isRed(pixelAt(*window, 100, 100)), 5000);
        // Red at y = 20 shows that the picture was stretched, so the state's FALSE was applied.
        QVERIFY(isRed(pixelAt(*window, 100, 20)));
    }
};

// Chooses the dummy sound driver and the offscreen platform only when the environment names none,
// and does so before QApplication reads them.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VideoEditControlTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "VideoEditControlTest.moc"
